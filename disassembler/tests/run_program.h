// Runs a program with an exact argument vector and collects its exit status and both output streams.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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

// Where the standard streams come from and go to.
struct Streams {
    std::string out = "";             // standard output's file; by default a fresh one in the test's directory
    bool append = false;              // opens `out` as the shell's ">>" does
    bool out_to_closed_pipe = false;  // standard output is instead a pipe whose read end is closed
    std::string in = "";              // standard input's file; by default the test's own standard input
};

// The write end of a pipe whose read end is already closed, or -1.
inline int closed_pipe() {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    close(ends[0]);
    return ends[1];
}

// argv[0] is passed as given; the program is found by `path`, and starts with the default action for
// every signal, as from a shell. RunResult::out is what the standard output file holds afterwards, if it is
// a regular file (a device such as /dev/full reads without end).
inline RunResult run_program(const std::string& path, const std::vector<std::string>& args, const TempDir& dir,
                             const Streams& streams = {}) {
    const std::string out_path = streams.out.empty() ? dir.file(".stdout") : streams.out;
    const std::string err_path = dir.file(".stderr");
    pid_t pid = fork();
    if (pid == 0) {
        int out = streams.out_to_closed_pipe
                      ? closed_pipe()
                      : open(out_path.c_str(), O_WRONLY | O_CREAT | (streams.append ? O_APPEND : O_TRUNC), 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = streams.in.empty() ? 0 : open(streams.in.c_str(), O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0) _exit(127);
        signal(SIGPIPE, SIG_DFL);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    RunResult r;
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    struct stat st;
    if (stat(out_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}
