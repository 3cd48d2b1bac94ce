// Owning handles for the OpenSSL objects the component uses, so every path
// (errors and exceptions included) frees them. X509Ptr and PkeyPtr come from
// Identity.h.
#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>

#include "KestrelComponent/Identity.h"

namespace kestrel {

template <class T, void (*Free)(T*)>
struct OpenSslFree {
  void operator()(T* value) const { Free(value); }
};

inline void freeBio(BIO* bio) { BIO_free_all(bio); }
inline void freeCertificateStack(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }
inline void freeOpenSslText(char* text) { OPENSSL_free(text); }
inline void freeOpenSslBytes(unsigned char* bytes) { OPENSSL_free(bytes); }

using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO, freeBio>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, OpenSslFree<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, OpenSslFree<PKCS7, PKCS7_free>>;
using StorePtr = std::unique_ptr<X509_STORE, OpenSslFree<X509_STORE, X509_STORE_free>>;
using StoreContextPtr = std::unique_ptr<X509_STORE_CTX, OpenSslFree<X509_STORE_CTX, X509_STORE_CTX_free>>;
using RequestPtr = std::unique_ptr<X509_REQ, OpenSslFree<X509_REQ, X509_REQ_free>>;
using NamePtr = std::unique_ptr<X509_NAME, OpenSslFree<X509_NAME, X509_NAME_free>>;
using CertificateStackPtr =
    std::unique_ptr<STACK_OF(X509), OpenSslFree<STACK_OF(X509), freeCertificateStack>>;
using OpenSslTextPtr = std::unique_ptr<char, OpenSslFree<char, freeOpenSslText>>;
using OpenSslBytesPtr = std::unique_ptr<unsigned char, OpenSslFree<unsigned char, freeOpenSslBytes>>;

// A memory BIO's content as a string.
std::string bioBytes(BIO* bio);

}  // namespace kestrel
