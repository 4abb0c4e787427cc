// Fuzz target of `dezidero setup`'s molecule reading: the first byte picks the kind of file
// (CIF, MOL2, SDF, MOL, XYZ, PDB) and whether hydrogen atoms are kept, the rest is the file.
// Each input is written to a file of that kind and set up as a whole script with a fixed cell,
// space group and reflection list, so Open Babel, gemmi and the torsion finder all see it. A
// refusal (status 1) is a normal end; a sanitizer report, a crash, a hang or a written script
// with a line that a run would not read whole and as it looks is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "prepare/scriptline.hpp"
#include "prepare/setup.hpp"

namespace {

const char* const kinds[] = {"cif", "mol2", "sdf", "mol", "xyz", "pdb", "cif", "mol2"};

struct scratch {
    std::string dir;
    std::FILE* null = nullptr;
    scratch() {
        char d[] = "/tmp/dez_fuzz_setup_XXXXXX";
        if (mkdtemp(d) == nullptr) std::abort();
        dir = d;
        std::FILE* f = std::fopen((dir + "/refl.gsas").c_str(), "w");
        if (f == nullptr) std::abort();
        std::fputs("   2   0   0    2   12.24074   7.2159  0.0988     23091.9875\n"
                   "   1   1   0    4   10.81732   8.1670  0.0987    252898.5083\n"
                   "  -1   1   1    4    8.83867   9.9995  0.0986     11922.6268\n",
                   f);
        std::fclose(f);
        null = std::fopen("/dev/null", "w");
        if (null == nullptr) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static scratch s;
    if (size == 0) return 0;
    const std::string name = s.dir + "/molecule." + kinds[data[0] & 7];
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    std::vector<std::string> words = {"setup",
                                      "--molecule",
                                      name,
                                      "--lambda",
                                      "1.5406",
                                      "--reflections",
                                      s.dir + "/refl.gsas",
                                      "--cell",
                                      "12.5 9.3 14.1 90 97.5 90",
                                      "--spacegroup",
                                      "P21/c"};
    if ((data[0] & 8) != 0) words.push_back("--keep-hydrogens");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* out = open_memstream(&buf, &len);
    if (out == nullptr) std::abort();
    const int status = dez::setup_main(static_cast<int>(argv.size()), argv.data(), out, s.null);
    std::fclose(out);
    const std::string script(buf, len);
    std::free(buf);
    if (status == 0 && !dez::is_script_text(script)) std::abort();
    std::remove(name.c_str());
    return 0;
}
