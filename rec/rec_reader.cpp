#include <string>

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
bool ReadRecording(Open open, OtherInf otherInf, const PathChar* path, RecHeader& header, std::int64_t& fileSize) {
  std::uint8_t raw[kRecHeaderSize];
  {
    const ReadOnlyFile file = open(path);
    if (!file.IsOpen() || !file.Size(fileSize) || fileSize < 1) return false;
    if (fileSize >= std::int64_t{kRecHeaderSize}) {
      if (!file.ReadFromStart(raw, kRecHeaderSize)) return false;
      if (AcceptRecHeader(raw, header)) return true;
    } else if (!file.ReadFromStart(raw, 1)) {  // a stream's sync byte
      return false;
    }
  }
  if (raw[0] != kTransportStreamSync) return false;
  std::uint8_t inf[kRecInfSize];
  {
    const ReadOnlyFile infFile = open(InfPath(path).c_str());
    if (infFile.IsOpen()) return infFile.ReadFromStart(inf, kRecInfSize) && AcceptRecInf(inf, header);
  }
  const std::basic_string<PathChar> other = otherInf(path);
  if (other.empty()) return false;
  const ReadOnlyFile infFile = open(other.c_str());
  return infFile.IsOpen() && infFile.ReadFromStart(inf, kRecInfSize) && AcceptRecInf(inf, header);
}

}  // namespace

#ifdef _WIN32
bool ReadRecHeader(const PathChar* path, RecHeader& header, std::int64_t& fileSize) {
  if (path == nullptr) return false;
  return ReadRecording([](const PathChar* name) { return ReadOnlyFile(name); },
                       [](const PathChar*) { return std::wstring(); }, path, header, fileSize);
}
#else
bool ReadRecHeader(const PathChar* path, RecHeader& header, std::int64_t& fileSize) {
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

bool ReadRecHeader(int folder, const char* path, RecHeader& header, std::int64_t& fileSize) {
  if (path == nullptr) return false;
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
  const ReadOnlyFile file(folder, recording.c_str());
  if (!file.IsOpen() || !file.Size(recordingSize)) recordingSize = -1;
  return true;
}
#endif

}  // namespace mw
