/*
 * Splits a file or pipe into names at one separator byte, reading in chunks and carrying an
 * unfinished name over to the next chunk.
 */
#include "pack/name_list.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string readNameList(const std::string& source, bool nulSeparated, std::vector<std::string>& names) {
    const bool standardInput = source == "-";
    int fd = standardInput ? STDIN_FILENO : open(source.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
        // When fstat itself failed, the zeroed st is no directory, so the general wording is
        // returned.
        std::string why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file or a pipe";
        if (!standardInput) close(fd);
        return why;
    }
    const char separator = nulSeparated ? '\0' : '\n';
    std::string pending;
    char chunk[1 << 16];
    std::string error;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            break;
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] != separator) {
                pending += chunk[i];
            } else if (!pending.empty()) {
                names.push_back(std::move(pending));
                // A moved-from string has unspecified contents, so it is emptied before the next
                // name.
                pending.clear();
            }
        }
    }
    // The last name needs no separator after it. After a read error the partial name is dropped,
    // but names already appended stay in the list.
    if (!pending.empty() && error.empty()) names.push_back(std::move(pending));
    if (!standardInput) close(fd);
    return error;
}
