// A fresh run for a test: the script comes from a string, the report goes to a string.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/errout.hpp"
#include "core/run.hpp"
#include "driver/commands.hpp"

namespace dez::test {

// Deterministic draws for random problems, apart from the run's own generator.
struct draw {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    float uniform(float lo, float hi) {
        return static_cast<float>(lo + (hi - lo) * (next() / 2147483648.0));
    }
};

class session {
public:
    explicit session(const std::string& script = "", unsigned seed = 1)
        : r_(std::make_unique<run>()), script_(script) {
        r_->in = script_.empty() ? std::fopen("/dev/null", "r")
                                 : fmemopen(script_.data(), script_.size(), "r");
        r_->out = open_memstream(&buf_, &len_);
        init_run(*r_, seed);
    }
    ~session() {
        std::fclose(r_->in);
        std::fclose(r_->out);
        std::free(buf_);
    }
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    run& r() { return *r_; }
    // The report written so far.
    std::string out() {
        std::fflush(r_->out);
        return std::string(buf_, len_);
    }
    // Runs the rest of the script through the command loop with the fatal-error frame,
    // but without start-up: the report holds only what the commands print.
    int loop() {
        try {
            command_loop(*r_);
        } catch (const fatal_error& e) {
            message_ = e.what();
            return 1;
        }
        return 0;
    }
    // The message of the fatal error that stopped loop(), or empty.
    const std::string& message() const { return message_; }

private:
    std::unique_ptr<run> r_;
    std::string script_;
    char* buf_ = nullptr;
    std::size_t len_ = 0;
    std::string message_;
};

// A file of the given text, refl.dat in a scratch folder, removed with the folder at the end
// of the test.
class scratch_file {
public:
    explicit scratch_file(const std::string& text) {
        char tmpl[] = "/tmp/dez_test_XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/refl.dat";
        FILE* f = std::fopen(path_.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    ~scratch_file() {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    scratch_file(const scratch_file&) = delete;
    scratch_file& operator=(const scratch_file&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string dir_, path_;
};

// The message of the fatal error that `f` raises, or "" when it returns.
inline std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const fatal_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace dez::test
