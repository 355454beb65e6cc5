// Runs the certificate and key check once in a real terminal: prints its answer in brackets
// and ends. A check that prompted for a passphrase would wait here instead.
#include <cstdio>

#include "setup/TlsCheck.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tls_probe CERT KEY\n");
        return 2;
    }
    std::printf("[%s]\n", CheckCertKeyPair(argv[1], argv[2]).c_str());
    return 0;
}
