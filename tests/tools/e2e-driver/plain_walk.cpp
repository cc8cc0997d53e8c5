// plain-walk ROOT...: every folder below each root visited once with
// FindFirstFileA/FindNextFileA, as the plainest search of a program-files tree.
// Prints the time the walk took and what it saw.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Counts {
  unsigned folders = 0;
  unsigned files = 0;
};

void Walk(const std::string& folder, Counts* counts) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (strcmp(entry.cFileName, ".") == 0 || strcmp(entry.cFileName, "..") == 0) continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ++counts->folders;
      Walk(folder + "\\" + entry.cFileName, counts);
    } else {
      ++counts->files;
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: plain-walk ROOT...\n");
    return 2;
  }
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  Counts counts;
  for (int i = 1; i < argc; ++i) Walk(argv[i], &counts);
  QueryPerformanceCounter(&end);
  printf("walk-ms %.1f folders %u files %u\n",
         static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart),
         counts.folders, counts.files);
  return 0;
}
