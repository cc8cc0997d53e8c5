// plain-copy LIST SOURCE TARGET: what the installer's copy amounts to without
// anything around it. LIST holds one file path per line, relative to SOURCE; every
// file is copied with CopyFileA to the same relative path under TARGET, its
// folders made first. Prints the time the loop took.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

void MakeFolders(const std::string& folder) {
  for (size_t at = folder.find('\\', 3); at != std::string::npos; at = folder.find('\\', at + 1)) {
    CreateDirectoryA(folder.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryA(folder.c_str(), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: plain-copy LIST SOURCE TARGET\n");
    return 2;
  }
  std::vector<std::string> files;
  std::ifstream list(argv[1]);
  for (std::string line; std::getline(list, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) files.push_back(line);
  }
  std::string source = argv[2];
  std::string target = argv[3];

  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  std::string lastFolder;
  int failed = 0;
  for (const std::string& file : files) {
    std::string to = target + "\\" + file;
    std::string folder = to.substr(0, to.find_last_of('\\'));
    if (folder != lastFolder) {
      MakeFolders(folder);
      lastFolder = folder;
    }
    if (!CopyFileA((source + "\\" + file).c_str(), to.c_str(), FALSE)) ++failed;
  }
  QueryPerformanceCounter(&end);
  printf("copy-ms %.1f files %u failed %d\n",
         static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart),
         static_cast<unsigned>(files.size()), failed);
  return failed == 0 ? 0 : 1;
}
