// mqtts:// without --mqtt-cafile where OpenSSL cannot find the system's
// trusted roots by itself (Windows, whose store is no file): a TLS context
// of our own holding the roots the platform lists, handed to the library,
// set up as the library sets up its own (TLS 1.2 and up, no compression,
// the peer's certificate verified) and checking the broker's name, as the
// library's own check does.
#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

#include "net/mqtt_client.h"
#include "platform/sockets.h"

namespace net {

bool trust_system_roots(mosquitto* client, const mqtt_target& target, std::string* reason) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        *reason = "cannot make a TLS context";
        return false;
    }
    SSL_CTX_set_options(context, SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    for (const std::string& der : platform::system_root_certificates()) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
        X509* root = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
        if (root == nullptr) continue;  // one the TLS library cannot read trusts nothing
        X509_STORE_add_cert(store, root);
        X509_free(root);
    }
    X509_VERIFY_PARAM* check = SSL_CTX_get0_param(context);
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address is checked against the certificate's addresses, a name
    // against its names.
    if (X509_VERIFY_PARAM_set1_ip_asc(check, target.host.c_str()) != 1)
        X509_VERIFY_PARAM_set1_host(check, target.host.c_str(), target.host.size());
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    mosquitto_int_option(client, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
    mosquitto_void_option(client, MOSQ_OPT_SSL_CTX, context);
    return true;
}

}  // namespace net
