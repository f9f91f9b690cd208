#include <string>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#endif

#include "platform/read_only_file.h"
#include "rec/rec_header.h"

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
ReadResult ReadRecording(Open open, OtherInf otherInf, const PathChar* path, RecHeader& header,
                         std::int64_t& fileSize) {
  std::uint8_t raw[kRecHeaderSize];
  {
    ReadOnlyFile file = open(path);
    if (!file.IsOpen()) return ReadResult::CannotOpen;
    if (!file.Size(fileSize)) return ReadResult::CannotRead;
    if (fileSize < 1) return ReadResult::TooShort;
    const bool whole = fileSize >= std::int64_t{kRecHeaderSize};
    // Too short for a header of its own, it may still be a stream.
    const ReadResult read = ReadExactly(file, 0, raw, whole ? kRecHeaderSize : 1);
    if (read != ReadResult::Read) return read;
    if (whole && AcceptRecHeader(raw, header)) return ReadResult::Read;
    if (raw[0] != kTransportStreamSync) return whole ? ReadResult::Refused : ReadResult::TooShort;
  }
  std::uint8_t inf[kRecInfSize];
  auto readInf = [&](ReadOnlyFile&& infFile) {
    const ReadResult read = ReadExactly(infFile, 0, inf, kRecInfSize);
    if (read != ReadResult::Read) return read;
    return AcceptRecInf(inf, header) ? ReadResult::Read : ReadResult::Refused;
  };
  {
    ReadOnlyFile infFile = open(InfPath(path).c_str());
    if (infFile.IsOpen()) return readInf(std::move(infFile));
  }
  const std::basic_string<PathChar> other = otherInf(path);
  if (other.empty()) return ReadResult::CannotOpen;
  ReadOnlyFile infFile = open(other.c_str());
  return infFile.IsOpen() ? readInf(std::move(infFile)) : ReadResult::CannotOpen;
}

}  // namespace

ReadResult ReadRecHeader(ByteSource& source, RecHeader& header, std::int64_t& fileSize) {
  if (!source.Size(fileSize)) fileSize = -1;
  std::uint8_t raw[kRecHeaderSize];
  const ReadResult read = ReadExactly(source, 0, raw, kRecHeaderSize);
  if (read != ReadResult::Read) return read;
  return AcceptRecHeader(raw, header) ? ReadResult::Read : ReadResult::Refused;
}

#ifdef _WIN32
ReadResult ReadRecHeader(const PathChar* path, RecHeader& header, std::int64_t& fileSize) {
  if (path == nullptr) return ReadResult::CannotOpen;
  return ReadRecording([](const PathChar* name) { return ReadOnlyFile(name); },
                       [](const PathChar*) { return std::wstring(); }, path, header, fileSize);
}
#else
ReadResult ReadRecHeader(const PathChar* path, RecHeader& header, std::int64_t& fileSize) {
  return ReadRecHeader(AT_FDCWD, path, header, fileSize);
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

ReadResult ReadRecHeader(int folder, const char* path, RecHeader& header, std::int64_t& fileSize) {
  if (path == nullptr) return ReadResult::CannotOpen;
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
      path, header, fileSize);
}

bool ReadRecInf(int folder, const char* infPath, RecHeader& header, std::int64_t& recordingSize) {
  std::uint8_t inf[kRecInfSize];
  if (!ReadFileStart(folder, infPath, inf, kRecInfSize, nullptr) || !AcceptRecInf(inf, header)) return false;
  std::string recording(infPath);
  recording.resize(recording.size() - std::string(kRecInfSuffix).size());
  ReadOnlyFile file(folder, recording.c_str());
  if (!file.IsOpen() || !file.Size(recordingSize)) recordingSize = -1;
  return true;
}
#endif

}  // namespace mw
