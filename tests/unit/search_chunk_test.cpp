// "search" evaluates the trials of a round together, at most a chunk of them in one call: the
// run must not depend on the chunk. Lidocaine's real data and its four torsions (root-side turns
// build structures while the trials are drawn), with the result files written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "harness.hpp"

using dez::test::session;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lidocaine example's script up to its "random", its reflection file named by its full
// path, then `search`, the pattern report and two result files.
std::string script(const std::string& search) {
    const std::string dir = std::string(DEZ_SOURCE_DIR) + "/examples/lidocaine/";
    std::istringstream in(slurp(dir + "script.in"));
    std::string out, line;
    while (std::getline(in, line)) {
        if (line.rfind("lebailg ", 0) == 0) line = "lebailg " + dir + line.substr(8);
        out += line + "\n";
        if (line == "random") break;
    }
    return out + search + "\npattern\ncif lido.cif\nfullprofpcr lido.pcr\nend\n";
}

struct outcome {
    std::string report, cif, pcr;
};

outcome run_with_chunk(const std::string& text, int chunk) {
    char tmpl[] = "/tmp/dez_chunk_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    outcome o;
    {
        session s{text, 29};
        s.r().hooks.trial_chunk = chunk;
        s.r().result_dir = dir.c_str();
        EXPECT_EQ(s.loop(), 0) << s.message();
        o.report = s.out();
    }
    for (auto [name, into] : {std::pair{"/lido.cif", &o.cif}, std::pair{"/lido.pcr", &o.pcr}}) {
        *into = slurp(dir + name);
        std::remove((dir + name).c_str());
    }
    rmdir(dir.c_str());
    return o;
}

TEST(search_chunk, report_and_result_files_are_the_same_for_every_chunk) {
    // Eight replicas (chunks of 3 split a round 3, 3, 2) and five, with hops and settlings.
    for (const char* search :
         {"search 5000 lines=4", "search 4000 replicas=5 hop=700 settle=900"}) {
        const std::string text = script(search);
        const outcome one = run_with_chunk(text, 1);
        ASSERT_NE(one.report.find("This search Best"), std::string::npos) << one.report;
        ASSERT_FALSE(one.cif.empty());
        ASSERT_FALSE(one.pcr.empty());
        for (int chunk : {2, 3, 8, 16}) {
            const outcome o = run_with_chunk(text, chunk);
            EXPECT_EQ(o.report, one.report) << search << ", chunk " << chunk;
            EXPECT_EQ(o.cif, one.cif) << search << ", chunk " << chunk;
            EXPECT_EQ(o.pcr, one.pcr) << search << ", chunk " << chunk;
        }
    }
}

}  // namespace
