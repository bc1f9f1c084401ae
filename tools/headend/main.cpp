// lumaro-headend [--port N] [--data DIR]
// Serves the sandbox head-end on 127.0.0.1 until interrupted and prints its
// base address on the first line of standard output.

#include "HeadEnd.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstring>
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
    QCoreApplication app(argc, argv);
    THeadEnd headEnd(dataDir);
    if (!headEnd.Start(port)) {
        std::fprintf(stderr, "lumaro-headend: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("%s\n", headEnd.BaseUrl().toUtf8().constData());
    std::fflush(stdout);
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    const int rc = app.exec();
    headEnd.Stop();
    return rc;
}
