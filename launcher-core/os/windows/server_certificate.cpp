#ifdef _WIN32

#include "launcher-core/os/server_certificate.hpp"

#include <memory>
#include <string>

#include <fmt/format.h>
#include <windows.h>
#define SECURITY_WIN32
#include <security.h>
#include <schannel.h>
#include <wincrypt.h>
#include <wininet.h>  // the SECURITY_FLAG_* values of the SSL policy

#include "launcher-core/os/io_error.hpp"
#include "launcher-core/os/windows/wide_text.hpp"

#ifdef _MSC_VER
#pragma comment(lib, "crypt32")
#pragma comment(lib, "secur32")
#endif

namespace kestrelvane {

namespace {

struct CertificateFree {
    void operator()(PCCERT_CONTEXT certificate) const { ::CertFreeCertificateContext(certificate); }
};
struct ChainFree {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { ::CertFreeCertificateChain(chain); }
};

std::unexpected<std::string> untrusted(unsigned long code) {
    return std::unexpected(fmt::format("the server's certificate is not trusted: {} (0x{:08X})",
                                       os_error_text(static_cast<int>(code)), code));
}

}  // namespace

std::expected<void, std::string> check_server_certificate(void* tls_session, std::string_view host) {
    PCCERT_CONTEXT presented = nullptr;
    if (const SECURITY_STATUS status = ::QueryContextAttributesW(static_cast<CtxtHandle*>(tls_session),
                                                                 SECPKG_ATTR_REMOTE_CERT_CONTEXT, &presented);
        status != SEC_E_OK || presented == nullptr)
        return untrusted(static_cast<unsigned long>(status));
    const std::unique_ptr<const CERT_CONTEXT, CertificateFree> certificate(presented);

    // The chain to one of the system's roots, through the intermediates that the server sent or
    // the system holds, for a server's use, with the revocation of all but the root asked for.
    LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof chain_para;
    chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
    chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT built = nullptr;
    if (!::CertGetCertificateChain(nullptr, certificate.get(), nullptr, certificate->hCertStore, &chain_para,
                                   CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT, nullptr, &built))
        return untrusted(::GetLastError());
    const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(built);
    // A revocation that could not be asked about is no refusal (offline, a private authority
    // without a revocation list); one that was answered is.
    if ((chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_REVOKED) != 0)
        return untrusted(static_cast<unsigned long>(CRYPT_E_REVOKED));

    if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::wstring server_name = wide_from_utf8(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl_para{};
    ssl_para.cbSize = sizeof ssl_para;
    ssl_para.dwAuthType = AUTHTYPE_SERVER;
    ssl_para.pwszServerName = server_name.data();
    ssl_para.fdwChecks = SECURITY_FLAG_IGNORE_REVOCATION;  // judged above
    CERT_CHAIN_POLICY_PARA policy_para{};
    policy_para.cbSize = sizeof policy_para;
    policy_para.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
    policy_para.pvExtraPolicyPara = &ssl_para;
    CERT_CHAIN_POLICY_STATUS policy_status{};
    policy_status.cbSize = sizeof policy_status;
    if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy_para, &policy_status))
        return untrusted(::GetLastError());
    if (policy_status.dwError != 0) return untrusted(policy_status.dwError);
    return {};
}

}  // namespace kestrelvane

#endif
