// Replays files through one fuzz target, for builds without libFuzzer (the CTest runs): every
// argument is a file, or a folder whose regular files are all replayed (not its subfolders).
// A broken invariant or a sanitizer report aborts the process, so a non-zero exit names the
// fault; an argument that yields no file at all is an error too (a misplaced corpus).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> files_of(const std::filesystem::path& arg) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  if (std::filesystem::is_directory(arg, ec)) {
    for (const auto& entry : std::filesystem::directory_iterator(arg, ec))
      if (entry.is_regular_file(ec)) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
  } else if (std::filesystem::is_regular_file(arg, ec)) {
    out.push_back(arg);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: %s ARCHIVO|CARPETA...\n", argv[0]);
    return 2;
  }
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const auto files = files_of(argv[i]);
    if (files.empty()) {
      std::fprintf(stderr, "no hay entradas en %s\n", argv[i]);
      return 1;
    }
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "no se pudo leer %s\n", file.c_str());
        return 1;
      }
      // A copy of exactly the input's size, so that reading past its end is caught.
      std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
      std::fprintf(stderr, "%s\n", file.c_str());
      static const std::uint8_t nothing = 0;
      LLVMFuzzerTestOneInput(exact.empty() ? &nothing : exact.data(), exact.size());
      ++replayed;
    }
  }
  std::printf("%zu entradas reproducidas\n", replayed);
  return 0;
}
