#include <string>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

#include "platform/read_only_file.h"
#include "property/named_file.h"
#include "rec/rec_header.h"
#include "rec/rec_preview.h"

namespace mw {

namespace {

constexpr std::uint8_t kTransportStreamSync = 0x47;

// The name of the .inf beside the stream `path`. Windows opens a name with
// trailing dots and spaces as the one without them (but for a \\?\ path,
// taken as it is), so the .inf's name is built from the name opened, never
// from a longer one beside it.
std::basic_string<PathChar> InfPath(const PathChar* path) {
  std::basic_string<PathChar> infPath(path);
#ifdef _WIN32
  if (infPath.rfind(L"\\\\?\\", 0) != 0) {
    while (!infPath.empty() && (infPath.back() == L'.' || infPath.back() == L' ')) infPath.pop_back();
  }
#endif
  for (const char* c = kRecInfSuffix; *c != '\0'; ++c) infPath += static_cast<PathChar>(*c);
  return infPath;
}

// The one reader of both generations; `open(name)` opens a file by name
// where the recording is, and `otherInf(path)` names the .inf to try when
// the usual name is not there (empty for none).
template <class Open, class OtherInf>
ReadResult ReadRecording(Open open, OtherInf otherInf, const PathChar* path, RecHeader& header, std::int64_t& fileSize,
                         ReadNotes* notes) {
  std::uint8_t raw[kRecHeaderSize];
  {
    ReadOnlyFile file = open(path);
    const ReadResult opened = NoteOpen(file, path, false, notes);
    if (opened != ReadResult::Read) return opened;
    if (!file.Size(fileSize)) return NoteRead(ReadResult::CannotRead, path, false, notes);
    if (fileSize < 1) return NoteRead(ReadResult::TooShort, path, false, notes);
    const bool whole = fileSize >= std::int64_t{kRecHeaderSize};
    // Too short for a header of its own, it may still be a stream.
    const ReadResult read = ReadExactly(file, 0, raw, whole ? kRecHeaderSize : 1);
    if (read != ReadResult::Read) return NoteRead(read, path, false, notes);
    if (whole && AcceptRecHeader(raw, header)) return ReadResult::Read;
    if (raw[0] != kTransportStreamSync) {
      return NoteRead(whole ? ReadResult::Refused : ReadResult::TooShort, path, false, notes);
    }
  }
  // A stream: its header is the .inf beside it.
  std::basic_string<PathChar> infPath = InfPath(path);
  std::uint8_t inf[kRecInfSize];
  auto readInf = [&](ReadOnlyFile&& infFile) {
    const ReadResult read = ReadExactly(infFile, 0, inf, kRecInfSize);
    if (read != ReadResult::Read) return NoteRead(read, infPath.c_str(), true, notes);
    if (!AcceptRecInf(inf, header)) return NoteRead(ReadResult::Refused, infPath.c_str(), true, notes);
    header.previewPictures = static_cast<std::uint16_t>(CountPreviews(infFile));
    return ReadResult::Read;
  };
  {
    ReadOnlyFile infFile = open(infPath.c_str());
    if (infFile.IsOpen()) return readInf(std::move(infFile));
    const std::basic_string<PathChar> other = otherInf(path);
    if (other.empty()) return NoteOpen(infFile, infPath.c_str(), true, notes);
    infPath = other;
  }
  ReadOnlyFile infFile = open(infPath.c_str());
  return infFile.IsOpen() ? readInf(std::move(infFile)) : NoteOpen(infFile, infPath.c_str(), true, notes);
}

// A NAME.rec.inf named itself, read alone; `recordingSize` is the size of
// NAME.rec beside it, or -1 where there is none to read.
template <class Open>
ReadResult ReadInfAlone(Open open, const PathChar* infPath, RecHeader& header, std::int64_t& recordingSize,
                        ReadNotes* notes) {
  std::uint8_t inf[kRecInfSize];
  {
    ReadOnlyFile infFile = open(infPath);
    const ReadResult opened = NoteOpen(infFile, infPath, false, notes);
    if (opened != ReadResult::Read) return opened;
    const ReadResult read = ReadExactly(infFile, 0, inf, kRecInfSize);
    if (read != ReadResult::Read) return NoteRead(read, infPath, false, notes);
    if (!AcceptRecInf(inf, header)) return NoteRead(ReadResult::Refused, infPath, false, notes);
    header.previewPictures = static_cast<std::uint16_t>(CountPreviews(infFile));
  }
  std::basic_string<PathChar> recording(infPath);
  recording.resize(recording.size() - std::char_traits<char>::length(kRecInfSuffix));
  ReadOnlyFile file = open(recording.c_str());
  if (!file.IsOpen() || !file.Size(recordingSize)) recordingSize = -1;
  return ReadResult::Read;
}

}  // namespace

bool IsRecInfName(const PathChar* path) {
  static constexpr char kSuffix[] = ".rec.inf";
  const std::size_t length = std::char_traits<PathChar>::length(path);
  const std::size_t suffix = sizeof kSuffix - 1;
  if (length < suffix) return false;
  for (std::size_t i = 0; i < suffix; ++i) {
    PathChar c = path[length - suffix + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<PathChar>(c - 'A' + 'a');
    if (c != static_cast<PathChar>(kSuffix[i])) return false;
  }
  return true;
}

PreviewRead ReadPreviewNamed(const PathChar* path, PreviewPicture& picture) {
  if (path == nullptr) return PreviewRead::None;
  const std::basic_string<PathChar> inf = IsRecInfName(path) ? std::basic_string<PathChar>(path) : InfPath(path);
  ReadOnlyFile file(inf.c_str());
  if (!file.IsOpen()) return file.NotAFile() ? PreviewRead::None : PreviewRead::CannotRead;
  return ReadPreview(file, picture);
}

ReadResult ReadRecHeader(ByteSource& source, RecHeader& header, std::int64_t& fileSize) {
  if (!source.Size(fileSize)) fileSize = -1;
  std::uint8_t raw[kRecHeaderSize];
  const ReadResult read = ReadExactly(source, 0, raw, kRecHeaderSize);
  if (read != ReadResult::Read) return read;
  return AcceptRecHeader(raw, header) ? ReadResult::Read : ReadResult::Refused;
}

#ifdef _WIN32
ReadResult ReadRecHeader(const PathChar* path, RecHeader& header, std::int64_t& fileSize, ReadNotes* notes) {
  if (path == nullptr) return ReadResult::CannotOpen;
  const auto open = [](const PathChar* name) { return ReadOnlyFile(name); };
  if (IsRecInfName(path)) return ReadInfAlone(open, path, header, fileSize, notes);
  return ReadRecording(open,
                       [](const PathChar*) { return std::wstring(); }, path, header, fileSize, notes);
}
#else
ReadResult ReadRecHeader(const PathChar* path, RecHeader& header, std::int64_t& fileSize, ReadNotes* notes) {
  return ReadRecHeader(AT_FDCWD, path, header, fileSize, notes);
}


std::string RecInfName(int folder, const char* path) {
  // The usual spellings first; a copy from a FAT or NAS may have any.
  static const char* const kSpellings[] = {".inf", ".INF", ".Inf", ".iNF", ".inF", ".INf", ".InF", ".iNf"};
  const std::string base(path);
  for (const char* spelling : kSpellings) {
    struct stat status;
    if (fstatat(folder, (base + spelling).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
      return base + spelling;
    }
  }
  return base + kRecInfSuffix;
}

ReadResult ReadRecHeader(int folder, const char* path, RecHeader& header, std::int64_t& fileSize, ReadNotes* notes) {
  if (path == nullptr) return ReadResult::CannotOpen;
  if (IsRecInfName(path)) return ReadRecInf(folder, path, header, fileSize, notes);
  return ReadRecording([folder](const char* name) {
        errno = 0;
        return ReadOnlyFile(folder, name);
      },
      [folder](const char* stream) {
        // Only a .inf that is not there at all is looked for in another case.
        if (errno != ENOENT) return std::string();
        std::string other = RecInfName(folder, stream);
        return other == InfPath(stream) ? std::string() : other;
      },
      path, header, fileSize, notes);
}

ReadResult ReadRecInf(int folder, const char* infPath, RecHeader& header, std::int64_t& recordingSize,
                      ReadNotes* notes) {
  return ReadInfAlone([folder](const char* name) { return ReadOnlyFile(folder, name); }, infPath, header,
                      recordingSize, notes);
}
#endif

}  // namespace mw
