// velox-medium: checks an installation medium as setup.exe will read it, and
// writes the bytestocopy its script needs.
//   velox-medium check <medium folder>   lists the program files and their machines;
//                                        exit 0 sound, 1 something wrong, 2 unreadable
//   velox-medium total <medium folder>   writes bytestocopy and prints it
#include <cstdio>
#include <cstring>
#include <string>

#include "medium.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: velox-medium check <medium folder>\n"
          "       velox-medium total <medium folder>\n");
  return 2;
}

void PrintFindings(const MediumReport& report) {
  for (const MediumFinding& finding : report.findings) {
    printf("%s: %s\n", finding.error ? "error" : "warning", finding.text.c_str());
  }
}

int Check(const std::string& folder) {
  MediumReport report = CheckMedium(folder);
  for (const ProgramFile& program : report.programs) {
    printf("program: %s: %s\n", program.path.c_str(), program.machine.c_str());
  }
  PrintFindings(report);
  if (!report.readable) {
    printf("velox-medium: %s cannot be read\n", folder.c_str());
    return 2;
  }
  int errors = ErrorCount(report);
  int warnings = static_cast<int>(report.findings.size()) - errors;
  printf("velox-medium: %s: %d error(s), %d warning(s); the files the installer copies total %lld bytes\n",
         report.scriptPath.c_str(), errors, warnings, static_cast<long long>(report.total));
  return errors == 0 ? 0 : 1;
}

int Total(const std::string& folder) {
  MediumReport report = CheckMedium(folder);
  if (!report.readable) {
    PrintFindings(report);
    return 2;
  }
  if (!WriteBytesToCopy(report.scriptPath, report.total)) {
    fprintf(stderr, "velox-medium: cannot write %s\n", report.scriptPath.c_str());
    return 2;
  }
  printf("%lld\n", static_cast<long long>(report.total));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  if (strcmp(argv[1], "check") == 0) return Check(argv[2]);
  if (strcmp(argv[1], "total") == 0) return Total(argv[2]);
  return Usage();
}
