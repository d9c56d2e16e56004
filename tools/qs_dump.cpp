// Prints the streams of a minidump file: qs_dump <file.dmp>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/minidump_reader.h"

int main(int argc, char** argv) {
  // Exit status 2 means wrong usage, 1 means a file that cannot be opened or parsed, and 0 means
  // the description was printed.
  if (argc != 2) {
    std::fprintf(stderr, "usage: qs_dump <file.dmp>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qs_dump: cannot open %s\n", argv[1]);
    return 1;
  }
  // The whole file is read into one string because readMinidump is given all of the dump's bytes
  // at once.
  std::ostringstream data;
  data << in.rdbuf();
  minidump::DumpInfo dump;
  std::string error;
  if (!minidump::readMinidump(data.str(), &dump, &error)) {
    std::fprintf(stderr, "qs_dump: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::fputs(minidump::describeMinidump(dump).c_str(), stdout);
  return 0;
}
