#include <string>

#include "platform/read_only_file.h"
#include "rec/rec_header.h"

namespace mw {

namespace {

constexpr std::uint8_t kTransportStreamSync = 0x47;

// The one reader of both generations; `open(name)` opens a file by name
// where the recording is.
template <class Open>
bool ReadRecording(Open open, const PathChar* path, RecHeader& header, std::int64_t& fileSize) {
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
  std::basic_string<PathChar> infPath(path);
  for (const char* c = kRecInfSuffix; *c != '\0'; ++c) infPath += static_cast<PathChar>(*c);
  std::uint8_t inf[kRecInfSize];
  const ReadOnlyFile infFile = open(infPath.c_str());
  return infFile.IsOpen() && infFile.ReadFromStart(inf, kRecInfSize) && AcceptRecInf(inf, header);
}

}  // namespace

bool ReadRecHeader(const PathChar* path, RecHeader& header, std::int64_t& fileSize) {
  if (path == nullptr) return false;
  return ReadRecording([](const PathChar* name) { return ReadOnlyFile(name); }, path, header, fileSize);
}

#ifndef _WIN32
bool ReadRecHeader(int folder, const char* path, RecHeader& header, std::int64_t& fileSize) {
  if (path == nullptr) return false;
  return ReadRecording([folder](const char* name) { return ReadOnlyFile(folder, name); }, path, header, fileSize);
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
