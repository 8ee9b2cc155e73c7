// Runs a program with an exact argument vector and collects its exit status and both output streams.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "temp_dir.h"

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Where standard output goes: by default a fresh file in the test's directory; `append` opens it
// as the shell's ">>" does.
struct Stdout {
    std::string path;
    bool append = false;
};

// argv[0] is passed as given; the program is found by `path`. RunResult::out is what the standard
// output file holds afterwards.
inline RunResult run_program(const std::string& path, const std::vector<std::string>& args, const TempDir& dir,
                             Stdout to = {}) {
    const std::string out_path = to.path.empty() ? dir.file(".stdout") : to.path, err_path = dir.file(".stderr");
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | (to.append ? O_APPEND : O_TRUNC), 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    RunResult r;
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}
