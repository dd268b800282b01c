// Runs a check where file permissions apply: in a child process that, when the tests run as root,
// first becomes the unprivileged user "nobody" (root would be allowed everything).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace folio::testing_support {

inline constexpr int kCheckPassed = 0;
inline constexpr int kCannotDropRights = 97;  // e.g. in a user namespace without that user

// Returns the exit code of check() in the child (kCheckPassed or a number naming the step that
// failed), 97 when the child could not drop its rights, 98 when check threw, -1 when it crashed.
inline int RunUnprivileged(const std::function<int()>& check) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(kCannotDropRights);
        int code = 98;
        try {
            code = check();
        } catch (...) {}
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace folio::testing_support
