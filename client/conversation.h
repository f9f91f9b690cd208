#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "client/read_all_properties.h"

namespace mw::client {

struct Property {
  std::wstring name;   // the shell's name, such as DocTitle
  std::wstring value;  // as a person reads it
  std::wstring json;   // the raw value as a JSON literal: a string, or a number in natural units
  bool heading = false;  // a group's heading (name alone), in the details of DescribeDetails
};

// `text` as a JSON string, quotes included.
std::wstring JsonString(const std::wstring& text);

// What the shell would learn about one file, or why it learned nothing.
struct FileReport {
  std::wstring path;
  HRESULT result = S_OK;
  std::wstring error;  // empty when the file was shown
  std::vector<Property> properties;
  // The thumbnail that the file type's thumbnail handler gave, where it
  // has one and gave one: its size in pixels.
  int thumbnailWidth = 0, thumbnailHeight = 0;
};

// Asks for the file's properties the way the Explorer of Windows Vista to 11
// does: the extension's registered property handler in the machine's
// property system, CoCreateInstance, IInitializeWithStream::Initialize with
// a read-only stream on the file, then every key of the IPropertyStore.
// Names are the keys' canonical names. Then, where the file type has a
// thumbnail handler (ShellEx\{IThumbnailProvider}), its thumbnail of the
// file as Explorer asks for it: CoCreateInstance, IInitializeWithFile with
// the path, GetThumbnail at 256 pixels. Call it on a thread of any apartment
// (the thumbnail, on a single-threaded one).
FileReport DescribeFile(const std::wstring& path);

// The same as the Explorer of Windows XP asks: the extension's file type and
// its registered property handler, CoCreateInstance, IPersistFile::Load,
// then every property set and every property it lists. Call it on a thread
// in a single-threaded apartment.
FileReport DescribeFileLegacy(const std::wstring& path);

// The Details tab of the file's Properties dialog, as the Explorer of Windows
// Vista to 11 lays it out: the FullDetails list of the association array
// (the user's choice of program or the extension's file type, then
// SystemFileAssociations\.ext, then *), its group headings, and each
// property's display name and value from DescribeFile; a property without a
// value, and a group without one, are left out. Of the file system's own
// properties it gives the name, the type and the size: dates, attributes,
// owner and folder belong to the copy of the file, not to its contents.
FileReport DescribeDetails(const std::wstring& path);

// Everything is released and every value freed before any of them returns.

}  // namespace mw::client

