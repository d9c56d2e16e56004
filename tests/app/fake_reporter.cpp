// Stands in for the crash reporter: writes its argument list, one per line, to "<its folder>/<its
// name>.args" (through a temporary file, so a reader never sees half of it).
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  const std::string self = argv[0];
  const std::string out = self + ".args";
  const std::string part = out + ".part";
  FILE* f = std::fopen(part.c_str(), "w");
  if (!f) return 1;
  for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fclose(f);
  return std::rename(part.c_str(), out.c_str()) == 0 ? 0 : 1;
}
