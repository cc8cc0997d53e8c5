#pragma once

// A tiny writer of zip archives for the launcher's tests: each entry stored, with
// its local header, its data and its central directory entry, then the end record.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace zipfile {

inline void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// Offsets of the parts, for tests that damage them.
struct Layout {
  size_t directoryOffset = 0;
  size_t endOffset = 0;
};

inline std::vector<uint8_t> Make(const std::vector<std::string>& names, Layout* layout = nullptr,
                                 const std::string& comment = "") {
  std::vector<uint8_t> out;
  std::vector<uint32_t> offsets;
  for (const std::string& name : names) {
    offsets.push_back(static_cast<uint32_t>(out.size()));
    Put32(out, 0x04034b50);
    Put16(out, 10);  // version needed
    Put16(out, 0);   // flags
    Put16(out, 0);   // stored
    Put32(out, 0);   // time and date
    Put32(out, 0);   // crc of no data
    Put32(out, 0);
    Put32(out, 0);
    Put16(out, static_cast<uint32_t>(name.size()));
    Put16(out, 0);
    out.insert(out.end(), name.begin(), name.end());
  }
  const size_t directory = out.size();
  for (size_t i = 0; i < names.size(); ++i) {
    Put32(out, 0x02014b50);
    Put16(out, 20);  // made by
    Put16(out, 10);  // needed
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put16(out, static_cast<uint32_t>(names[i].size()));
    Put16(out, 0);  // extra
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk
    Put16(out, 0);  // internal attributes
    Put32(out, 0);  // external attributes
    Put32(out, offsets[i]);
    out.insert(out.end(), names[i].begin(), names[i].end());
  }
  const size_t end = out.size();
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(names.size()));
  Put16(out, static_cast<uint32_t>(names.size()));
  Put32(out, static_cast<uint32_t>(end - directory));
  Put32(out, static_cast<uint32_t>(directory));
  Put16(out, static_cast<uint32_t>(comment.size()));
  out.insert(out.end(), comment.begin(), comment.end());
  if (layout != nullptr) *layout = {directory, end};
  return out;
}

inline bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace zipfile

namespace zipfile {

// The archive the launcher's run tests record: the classes they name.
inline bool WriteClientArchive(const std::string& path) {
  return Write(path, Make({"META-INF/MANIFEST.MF", "com/example/App.class", "com/example/App$Inner_2.class",
                           "javaapp/sunny/com/sun.class", "sun.class"}));
}

}  // namespace zipfile
