/*
 * Both checks look only at the bytes of the name and ask the system nothing, so the answer is the
 * same on every platform.
 */
#include "tool/windows_names.h"

namespace mw::tool {

bool IsDeviceName(const std::string& name) {
  // Without a dot, find gives npos and the whole name is the stem; "nul .tar.gz" is cut to "nul ",
  // then "nul".
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  // Only ASCII letters change, whatever the locale, so the UTF-8 superscripts compared below stay
  // intact.
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$") {
    return true;
  }
  if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
  const std::string number = stem.substr(3);
  // Exactly one digit: "COM1" matches, "COM0", "COM10" and plain "COM" do not.
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

bool EndsAsWindowsDrops(const std::string& name) {
  // The empty test must come first, as back() needs a character.
  return !name.empty() && (name.back() == '.' || name.back() == ' ') && name != "." && name != "..";
}

}  // namespace mw::tool
