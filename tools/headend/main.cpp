// lumaro-headend [--port N] [--data DIR]
// Serves the sandbox head-end on 127.0.0.1 until interrupted and prints its
// base address on the first line of standard output.

#include "HeadEnd.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <string>

int main(int argc, char **argv)
{
    int port = 0;
    QString dataDir;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--data") && i + 1 < argc) {
            dataDir = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: lumaro-headend [--port N] [--data DIR]\n");
            return 2;
        }
    }
    // The handler only writes to a pipe that the main thread waits on: safe
    // in a signal handler, and installed before the address is printed, so a
    // script that stops the server right after reading it is never lost.
    static int stopPipe[2] = {-1, -1};
    if (pipe2(stopPipe, O_CLOEXEC) != 0) {
        std::perror("lumaro-headend: pipe");
        return 1;
    }
    struct sigaction action = {};
    action.sa_handler = [](int) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(stopPipe[1], &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // The routes use Qt's core classes; the server runs on threads of its own,
    // so no event loop is needed.
    QCoreApplication app(argc, argv);
    THeadEnd headEnd(dataDir);
    if (!headEnd.Start(port)) {
        std::fprintf(stderr, "lumaro-headend: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("%s\n", headEnd.BaseUrl().toUtf8().constData());
    std::fflush(stdout);
    char byte = 0;
    while (read(stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    headEnd.Stop();
    return 0;
}
