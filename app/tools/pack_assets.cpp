// pack_assets <frontend folder> <output .cpp>: writes the table of built-in
// files as C++ source.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>

#include "asset_packer.h"

// Packs the folder named by the first argument into table source and writes it to a sibling ".tmp"
// file that is then renamed over the second argument, so a failed write never replaces the output;
// bad usage exits 2, any error 1.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pack_assets <frontend folder> <output .cpp>\n";
    return 2;
  }
  try {
    const std::string source = packer::generate_table_source(packer::pack_folder(argv[1]));
    const std::string tmp = std::string(argv[2]) + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << source;
      out.close();
      // Closing first flushes the buffer, so late write errors show in the stream state.
      if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0)
      throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "pack_assets: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
