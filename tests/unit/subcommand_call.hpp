// Runs a subcommand in the test's own process with its standard streams caught in strings.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace dez::test {

struct outcome {
    int status = 0;
    std::string out, err;
};

using subcommand_fn = int (*)(int, char**, std::FILE*, std::FILE*);

// Calls fn as `name args...` would run it.
inline outcome call(subcommand_fn fn, const char* name, const std::vector<std::string>& args) {
    std::vector<std::string> words{name};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    char *ob = nullptr, *eb = nullptr;
    std::size_t on = 0, en = 0;
    std::FILE* o = open_memstream(&ob, &on);
    std::FILE* e = open_memstream(&eb, &en);
    outcome r;
    r.status = fn(static_cast<int>(argv.size()), argv.data(), o, e);
    std::fclose(o);
    std::fclose(e);
    r.out.assign(ob, on);
    r.err.assign(eb, en);
    std::free(ob);
    std::free(eb);
    return r;
}

// The arguments a followed by b.
inline std::vector<std::string> with(std::vector<std::string> a,
                                     const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace dez::test
