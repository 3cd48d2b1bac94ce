// Signatures of e-cheques and e-bills: each party signs the document in its
// role by appending a ds:Signature to the root element. Its first reference
// covers the whole document except itself and every ds:Signature after it
// (XPath Filter 2.0 subtract), so a later signature covers the earlier ones
// while they stay valid. The role, its drawer type and the signing time are
// recorded in a signed ds:Object/ds:SignatureProperties (second reference).
#pragma once

#include <libxml/tree.h>
#include <openssl/evp.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "KestrelComponent/ErrorState.h"

namespace kestrel {

inline constexpr const char* kDocumentNamespace = "urn:penwright:kestrel:document-signature";

// Drawer types (iDrwrType) and the roles they stand for.
enum DocumentRole : int32_t {
  kRoleDrawer = 1,
  kRolePayingBank = 2,
  kRoleAcceptanceBank = 3,
  kRoleGuarantorBank = 4,
  kRoleVisaBank = 5,
  kRoleWithdrawalBank = 6,
  kRoleTransfer = 7,
  kRoleDeposit = 8,
  kRoleTransferBack = 9,
  kRoleCancel = 10,
  kRoleDiscount = 11,
  kRoleCancelDiscount = 12,
};

bool isDocumentRole(int32_t type);
// "drawer", "payingBank", ... (the prefix of the signature Ids).
const char* roleName(int32_t type);

// A template for role's next signature, appended to the root: Id
// "<role name>-<n>" (n one more than the role's signatures so far, skipping
// Ids in use), the record with signingTime ("YYYY-MM-DD HH:MM:SS", UTC) and
// both references. kNotSupported for the key type or digest.
Status appendRoleSignature(xmlDoc* doc, int32_t role, EVP_PKEY* key, const EVP_MD* digest,
                           const std::string& signingTime, xmlNode** signature);

struct RoleSignature {
  xmlNode* node = nullptr;
  int32_t role = 0;
  std::string signingTime;
};

// The role record of signature; false when it has none (not a document signature).
bool readRoleRecord(xmlNode* signature, RoleSignature* record);

// Document signatures (ds:Signature children of the root with a role record),
// in document order.
std::vector<RoleSignature> roleSignatures(xmlDoc* doc);

// True when the signature's references cover the whole document (URI "") and
// its role record, so neither can change unnoticed.
bool coversDocumentAndRecord(xmlNode* signature);

// "YYYY-MM-DD HH:MM:SS" of a Unix time, UTC.
std::string utcText(std::time_t time);

}  // namespace kestrel
