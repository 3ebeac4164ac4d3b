// Adds a PEM certificate to the current user's trusted roots: the broker
// tests' way of making a test CA one the system trusts, in their own Wine
// prefix. (Wine keeps no removal from the roots; each test makes a CA of
// its own, so one left there trusts nothing another test makes.)
//   root_store_tool FILE.pem
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: root_store_tool FILE.pem\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        std::fprintf(stderr, "root_store_tool: %s holds no certificate\n", argv[1]);
        return 1;
    }
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
    // The current user's own roots, which the "ROOT" system store shows
    // beside the machine's.
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    PCCERT_CONTEXT certificate = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
    if (store == nullptr || certificate == nullptr) {
        std::fprintf(stderr, "root_store_tool: cannot open the user's roots (%lu)\n", GetLastError());
        return 1;
    }
    if (!CertAddCertificateContextToStore(store, certificate, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
        std::fprintf(stderr, "root_store_tool: cannot add it (%lu)\n", GetLastError());
        return 1;
    }
    CertFreeCertificateContext(certificate);
    // The registry holds the change only once the store is closed.
    if (!CertCloseStore(store, 0)) {
        std::fprintf(stderr, "root_store_tool: cannot keep the change (%lu)\n", GetLastError());
        return 1;
    }
    return 0;
}
