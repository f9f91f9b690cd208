// show-properties: the metadata of PVR files as the Windows shell reads it
// through their registered property handler.

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "client/conversation.h"

namespace {

// Goes to standard output for --help and to standard error for a wrong command line. It states the
// options and exit codes that wmain implements, so the two change together.
const wchar_t kUsage[] =
    L"usage: show-properties [--legacy | --details] [--json] FILE...\n"
    L"\n"
    L"Shows the properties that the registered shell property handler of each\n"
    L"file's type gives, as Explorer would obtain them: by default as the\n"
    L"Explorer of Windows Vista to 11 does (the property system's handler,\n"
    L"IInitializeWithStream, IPropertyStore; keys by their canonical names,\n"
    L"and the size of the thumbnail the file type's IThumbnailProvider gives),\n"
    L"with --legacy as the Explorer of Windows XP does (ShellEx\\PropertyHandler,\n"
    L"IPersistFile, IPropertySetStorage; the shell's column names).\n"
    L"\n"
    L"  --legacy  the Windows XP conversation\n"
    L"  --details the Details tab of each file's Properties dialog, as the\n"
    L"            Explorer of Windows Vista to 11 lays it out from the\n"
    L"            FullDetails list that it finds for the file's type: group\n"
    L"            headings, display names, values; of the file system's own\n"
    L"            properties only the name, the type and the size (text only)\n"
    L"  --json    one JSON array of the files and their properties, for scripts:\n"
    L"            texts as strings, a list of texts as an array, numbers as\n"
    L"            numbers in natural units (durations in seconds, bit rates in\n"
    L"            bits per second), times in UTC as ISO 8601; no display strings\n"
    L"  --help    this text\n"
    L"\n"
    L"Exit status: 0 when every file was shown, 1 when any was not, 2 for a\n"
    L"wrong command line.\n";

// UTF-8 whatever the output is: a console, a file or a pipe.
void Write(HANDLE out, const std::wstring& text) {
  // WideCharToMultiByte treats a length of 0 as an error, so an empty text ends here.
  if (text.empty()) return;
  // The first call only measures, the second converts. Because the length is passed explicitly, no
  // terminator is counted or written.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::wstring Hex(HRESULT hr) {
  wchar_t text[16];
  // HRESULT is signed; the cast fits it to %lX, and a failure comes out as eight digits, such as
  // 0x80070002.
  std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// Written beside a value of several lines, the lines after its first.
std::wstring Indented(const std::wstring& value, std::size_t width) {
  std::wstring text;
  for (const wchar_t c : value) {
    text += c;
    if (c == L'\n') text += std::wstring(width, L' ');
  }
  return text;
}

// The error text, not the HRESULT, decides whether a report failed, here as in AsJson and wmain.
std::wstring AsText(const mw::client::FileReport& report) {
  if (!report.error.empty()) return report.path + L": " + report.error + L" (" + Hex(report.result) + L")\n";
  std::wstring text = report.path + L"\n";
  // The minimum also leaves room for "Thumbnail", which is not counted in the loop; resize would
  // cut a name longer than the width.
  std::size_t width = 14;
  for (const auto& property : report.properties) width = std::max(width, property.name.size());
  for (const auto& property : report.properties) {
    std::wstring name = property.name;
    name.resize(width, L' ');
    // A value of several lines goes on under its first line.
    text += L"  " + name + L" " + Indented(property.value, width + 3) + L"\n";
  }
  if (report.thumbnailWidth > 0) {
    std::wstring name = L"Thumbnail";
    name.resize(width, L' ');
    text += L"  " + name + L" " + std::to_wstring(report.thumbnailWidth) + L" x " +
            std::to_wstring(report.thumbnailHeight) + L" pixels\n";
  }
  return text;
}

// Prints headings at two spaces and their properties at four. A failed report has no layout of its
// own and goes through AsText.
std::wstring AsDetails(const mw::client::FileReport& report) {
  if (!report.error.empty()) return AsText(report);
  std::wstring text = report.path + L"\n";
  std::size_t width = 0;
  for (const auto& property : report.properties) {
    // Headings stand alone on their line, so a long one must not widen the name column.
    if (!property.heading) width = std::max(width, property.name.size());
  }
  for (const auto& property : report.properties) {
    if (property.heading) {
      text += L"  " + property.name + L"\n";
      continue;
    }
    std::wstring name = property.name;
    name.resize(width, L' ');
    // Four spaces, the name and two spaces: the value starts at width + 6.
    text += L"    " + name + L"  " + Indented(property.value, width + 6) + L"\n";
  }
  return text;
}

// One object without a line end, since wmain adds the comma and the break. It holds either "error"
// and "hresult" or "properties", so a script can tell the cases by key.
std::wstring AsJson(const mw::client::FileReport& report) {
  std::wstring text = L"  {\"file\": " + mw::client::JsonString(report.path);
  if (!report.error.empty()) {
    return text + L", \"error\": " + mw::client::JsonString(report.error) + L", \"hresult\": \"" + Hex(report.result) + L"\"}";
  }
  text += L", \"properties\": {";
  for (std::size_t i = 0; i < report.properties.size(); ++i) {
    // Property.json is already a literal and goes in as it is; passing it through JsonString would
    // turn numbers and arrays into strings.
    text += (i ? L", " : L"") + mw::client::JsonString(report.properties[i].name) + L": " + report.properties[i].json;
  }
  text += L"}";
  if (report.thumbnailWidth > 0) {
    text += L", \"thumbnail\": {\"width\": " + std::to_wstring(report.thumbnailWidth) + L", \"height\": " +
            std::to_wstring(report.thumbnailHeight) + L"}";
  }
  return text + L"}";
}

}  // namespace

// Checks the whole command line before any file is read, then handles the files one by one, so a
// failure with one does not stop the rest.
int wmain(int argc, wchar_t** argv) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // Makes a console decode the bytes that Write sends as UTF-8; a file or pipe receives the same
  // bytes regardless.
  SetConsoleOutputCP(CP_UTF8);
  bool json = false;
  bool legacy = false;
  bool details = false;
  std::vector<std::wstring> files;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    // Arguments are taken from left to right: `--json --help` prints the help and returns 0, but
    // an unknown option before --help returns 2.
    if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
      Write(out, kUsage);
      return 0;
    }
    if (arg == L"--json") {
      json = true;
    } else if (arg == L"--legacy") {
      legacy = true;
    } else if (arg == L"--details") {
      details = true;
    } else if (arg.rfind(L"--", 0) == 0) {
      Write(err, L"show-properties: unknown option " + arg + L"\n\n" + kUsage);
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  // --legacy goes with --json, but --details goes with neither.
  if (files.empty() || (details && (legacy || json))) {
    Write(err, kUsage);
    return 2;
  }

  // DescribeFileLegacy and the thumbnail handler need a single-threaded apartment, so this must
  // come before the first file.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    Write(err, L"show-properties: COM cannot be started\n");
    return 1;
  }
  bool allShown = true;
  if (json) Write(out, L"[\n");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto report = legacy    ? mw::client::DescribeFileLegacy(files[i])
                        : details ? mw::client::DescribeDetails(files[i])
                                  : mw::client::DescribeFile(files[i]);
    allShown = allShown && report.error.empty();
    if (json) {
      // In JSON mode failed files stay in the array on standard output, and the last element gets
      // no comma.
      Write(out, AsJson(report) + (i + 1 < files.size() ? L",\n" : L"\n"));
    } else {
      // The blank line comes before each report but the first and goes to the same stream as the
      // report it precedes.
      Write(report.error.empty() ? out : err, (i ? L"\n" : L"") + (details ? AsDetails(report) : AsText(report)));
    }
  }
  if (json) Write(out, L"]\n");
  // Pairs with the successful CoInitializeEx. The Describe functions have released their COM
  // pointers by now, as they must before COM shuts down.
  CoUninitialize();
  return allShown ? 0 : 1;
}
