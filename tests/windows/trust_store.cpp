// Adds a certificate authority to the machine's root store of the Wine prefix, or takes it out
// again, for a Linux test that starts the Windows executable with that authority trusted:
//   trust_store add|remove CERTIFICATE.pem
// Exits 0 when the store holds the certificate (add) or no longer does (remove).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>
#include <wincrypt.h>

namespace {

std::vector<BYTE> der_of(const std::string& pem) {
    DWORD size = 0;
    if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                nullptr, nullptr))
        return {};
    std::vector<BYTE> der(size);
    if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                                &size, nullptr, nullptr))
        return {};
    der.resize(size);
    return der;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string_view verb = argv[1];
    std::ifstream file(argv[2], std::ios::binary);
    const std::string pem{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::vector<BYTE> der = der_of(pem);
    if (der.empty()) return 3;
    HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (store == nullptr) return 4;
    PCCERT_CONTEXT added = nullptr;
    bool done = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                   CERT_STORE_ADD_USE_EXISTING, &added) != FALSE;
    if (done && verb == "remove")
        done = ::CertDeleteCertificateFromStore(added) != FALSE;  // frees `added`
    else if (added != nullptr)
        ::CertFreeCertificateContext(added);
    ::CertCloseStore(store, 0);
    if (!done) std::fprintf(stderr, "trust_store %s failed: error %lu\n", argv[1], ::GetLastError());
    return done ? 0 : 1;
}
