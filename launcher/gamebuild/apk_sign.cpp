/*
 * Creates and checks P-256 keys, signs with deterministic ECDSA, builds DER by hand, and assembles
 * the package's signing block. apk_certificate derives the public point from the scalar, builds a
 * self-signed certificate around it and signs it with ecdsa_p256_sign. apk_signing_block signs the
 * digest record and certificate with the same key, then frames the result. Every certificate field
 * and every nonce depend only on the key and the signed bytes, so one key always yields the same
 * certificate. OpenSSL objects are owned by unique_ptr deleters and freed at scope exit; any
 * library failure gives an empty string or false.
 */
#include "launcher/gamebuild/apk_sign.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// BN_clear_free zeroes the number before freeing it, so scalars and nonces held in a Bn do not
// stay behind in freed memory.
struct Bn_Free {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct Ctx_Free {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct Group_Free {
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct Point_Free {
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct X509_Free {
    void operator()(X509* x) const { X509_free(x); }
};
using Bn = std::unique_ptr<BIGNUM, Bn_Free>;
using Ctx = std::unique_ptr<BN_CTX, Ctx_Free>;
using Group = std::unique_ptr<EC_GROUP, Group_Free>;
using Point = std::unique_ptr<EC_POINT, Point_Free>;

// P-256 scalars, coordinates and SHA-256 digests are all 32 bytes; bn_bytes pads to this width,
// and the checks below compare against it.
constexpr size_t scalar_size = 32;

// Reads big-endian bytes; an empty view gives zero, and null means allocation failed, which every
// caller tests.
Bn bn_from(std::string_view bytes) {
    return Bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), nullptr));
}

std::string bn_bytes(const BIGNUM* b) {
    std::string out(scalar_size, '\0');
    // BN_bn2binpad left-pads with zeros and fails on a number wider than 32 bytes; the empty
    // result is what callers test.
    if (BN_bn2binpad(b, reinterpret_cast<unsigned char*>(out.data()), int(out.size())) != int(scalar_size)) return "";
    return out;
}

// Each call builds a fresh group, so callers check it for null before using it.
Group p256() { return Group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)); }

// Returns the 32-byte HMAC-SHA256 or an empty string; rfc6979_nonce catches the empty case through
// its size check.
std::string hmac(std::string_view key, std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
              data.size(), md, &size))
        return "";
    return std::string(reinterpret_cast<char*>(md), size);
}

// The key-independent DER pieces of the certificate.
std::string oid(std::string_view encoded) { return der_tlv(0x06, encoded); }
// Content bytes only; oid() adds the tag and length.
const std::string_view oid_ecdsa_sha256 = "\x2A\x86\x48\xCE\x3D\x04\x03\x02";
const std::string_view oid_ec_public_key = "\x2A\x86\x48\xCE\x3D\x02\x01";
const std::string_view oid_prime256v1 = "\x2A\x86\x48\xCE\x3D\x03\x01\x07";
const std::string_view oid_common_name = "\x55\x04\x03";

// The leading zero byte is the count of unused bits, so every bit of `bytes` counts.
std::string bit_string(std::string_view bytes) { return der_tlv(0x03, std::string(1, '\0') + std::string(bytes)); }

}  // namespace

// Returns an empty string if hashing fails; callers test for that through emptiness or size.
std::string sha256(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), md, &size, EVP_sha256(), nullptr)) return "";
    return std::string(reinterpret_cast<char*>(md), size);
}

// Hashes the concatenation of the parts without building it; chunk_digests and apk_digest use it
// to prefix a small header to each chunk.
std::string sha256_parts(std::initializer_list<std::string_view> parts) {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr)) return "";
    for (std::string_view part : parts) {
        if (!EVP_DigestUpdate(ctx.get(), part.data(), part.size())) return "";
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_DigestFinal_ex(ctx.get(), md, &size)) return "";
    return std::string(reinterpret_cast<char*>(md), size);
}

// Valid only for exactly 32 bytes whose value lies in 1..n-1, n being the group order.
bool p256_scalar_ok(std::string_view scalar) {
    if (scalar.size() != scalar_size) return false;
    Group g = p256();
    Bn d = bn_from(scalar);
    if (!g || !d) return false;
    return !BN_is_zero(d.get()) && BN_cmp(d.get(), EC_GROUP_get0_order(g.get())) < 0;
}

std::string p256_scalar_from(std::string_view random48) {
    Group g = p256();
    Ctx ctx(BN_CTX_new());
    Bn raw = bn_from(random48);
    Bn d(BN_new());
    if (!g || !ctx || !raw || !d) return "";
    // Reducing 384 bits modulo a 256-bit order leaves negligible bias; a zero result gives "",
    // which apk_key treats as a failed try.
    if (!BN_nnmod(d.get(), raw.get(), EC_GROUP_get0_order(g.get()), ctx.get()) || BN_is_zero(d.get())) return "";
    return bn_bytes(d.get());
}

std::string p256_public_point(std::string_view scalar) {
    if (!p256_scalar_ok(scalar)) return "";
    Group g = p256();
    Ctx ctx(BN_CTX_new());
    Bn d = bn_from(scalar);
    Point q(g ? EC_POINT_new(g.get()) : nullptr);
    if (!ctx || !d || !q) return "";
    if (!EC_POINT_mul(g.get(), q.get(), d.get(), nullptr, nullptr, ctx.get())) return "";
    // 65 bytes: the 0x04 prefix of the uncompressed form, then X and Y at 32 bytes each; any other
    // length is refused.
    std::string out(65, '\0');
    size_t n = EC_POINT_point2oct(g.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED,
                                  reinterpret_cast<unsigned char*>(out.data()), out.size(), ctx.get());
    return n == out.size() ? out : "";
}

// Returns the attempt-th valid nonce, 0 being the first, so the same scalar and digest always give
// the same sequence.
std::string rfc6979_nonce(std::string_view scalar, std::string_view digest, int attempt) {
    // The group order and the digest are both 256 bits long, so bits2int is
    // the plain number and bits2octets is that number reduced modulo n.
    Group g = p256();
    Ctx ctx(BN_CTX_new());
    Bn h = bn_from(digest);
    if (!g || !ctx || !h || scalar.size() != scalar_size || digest.size() != scalar_size) return "";
    const BIGNUM* n = EC_GROUP_get0_order(g.get());
    Bn reduced(BN_new());
    if (!reduced || !BN_nnmod(reduced.get(), h.get(), n, ctx.get())) return "";
    std::string h_octets = bn_bytes(reduced.get());

    // V starts as 32 bytes of 0x01 and K as 32 zero bytes; the two passes update K and V with
    // separator 0x00, then 0x01.
    std::string v(32, '\x01'), k(32, '\0');
    for (char sep : {'\x00', '\x01'}) {
        k = hmac(k, v + sep + std::string(scalar) + h_octets);
        v = hmac(k, v);
    }
    // Each pass draws a new V; a value in 1..n-1 is returned once `attempt` reaches zero,
    // otherwise K and V are refreshed. With attempt 1, the first valid value is skipped and the
    // second is returned. The loop ends only by returning.
    for (;;) {
        v = hmac(k, v);
        if (v.size() != 32) return "";
        Bn candidate = bn_from(v);
        if (candidate && !BN_is_zero(candidate.get()) && BN_cmp(candidate.get(), n) < 0) {
            if (attempt == 0) return v;
            --attempt;
        }
        k = hmac(k, v + '\x00');
        v = hmac(k, v);
    }
}

bool ecdsa_p256_sign(std::string_view scalar, std::string_view message, Ecdsa_Signature& out) {
    if (!p256_scalar_ok(scalar)) return false;
    std::string digest = sha256(message);
    Group g = p256();
    Ctx ctx(BN_CTX_new());
    Bn d = bn_from(scalar), e = bn_from(digest);
    Bn r(BN_new()), s(BN_new()), x(BN_new()), kinv(BN_new()), t(BN_new());
    Point p(g ? EC_POINT_new(g.get()) : nullptr);
    if (!ctx || !d || !e || !r || !s || !x || !kinv || !t || !p) return false;
    const BIGNUM* n = EC_GROUP_get0_order(g.get());
    // The digest is reduced modulo n once, before the loop, because the s formula needs e below n.
    if (!BN_nnmod(e.get(), e.get(), n, ctx.get())) return false;
    // A zero r or s (never seen in practice) takes the generator's next k.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Each attempt regenerates the sequence from its start and takes one more valid nonce; a
        // failed draw gives an empty string, which becomes a null k.
        Bn k = bn_from(rfc6979_nonce(scalar, digest, attempt));
        if (!k || BN_is_zero(k.get())) return false;
        // Marks k for OpenSSL's constant-time code paths during the point multiplication and the
        // inverse.
        BN_set_flags(k.get(), BN_FLG_CONSTTIME);
        if (!EC_POINT_mul(g.get(), p.get(), k.get(), nullptr, nullptr, ctx.get()) ||
            !EC_POINT_get_affine_coordinates(g.get(), p.get(), x.get(), nullptr, ctx.get()) ||
            !BN_nnmod(r.get(), x.get(), n, ctx.get()))
            return false;
        if (BN_is_zero(r.get())) continue;
        // s = k^-1 (e + r d) mod n
        if (!BN_mod_inverse(kinv.get(), k.get(), n, ctx.get()) || !BN_mod_mul(t.get(), r.get(), d.get(), n, ctx.get()) ||
            !BN_mod_add(t.get(), t.get(), e.get(), n, ctx.get()) ||
            !BN_mod_mul(s.get(), kinv.get(), t.get(), n, ctx.get()))
            return false;
        if (BN_is_zero(s.get())) continue;
        out.r = bn_bytes(r.get());
        out.s = bn_bytes(s.get());
        if (out.r.empty() || out.s.empty()) return false;
        // The DER signature is a SEQUENCE of two INTEGERs; der_uint drops the zero padding that
        // bn_bytes added.
        out.der = der_tlv(0x30, der_uint(out.r) + der_uint(out.s));
        return true;
    }
    return false;
}

// Short form below 128 bytes; above that, 0x80 plus a byte count, then the big-endian length. For
// example, 300 bytes gives 0x82 0x01 0x2C.
std::string der_tlv(unsigned char tag, std::string_view content) {
    std::string out(1, char(tag));
    size_t n = content.size();
    if (n < 0x80) {
        out += char(n);
    } else {
        std::string len;
        for (size_t v = n; v > 0; v >>= 8) len.insert(len.begin(), char(v & 0xFF));
        out += char(0x80 | len.size());
        out += len;
    }
    out += content;
    return out;
}

// Strips leading zeros but keeps one byte, and adds a zero where the high bit is set so the value
// stays positive. For example, 00 00 85 becomes 02 02 00 85.
std::string der_uint(std::string_view big_endian) {
    size_t first = 0;
    while (first + 1 < big_endian.size() && big_endian[first] == '\0') ++first;
    std::string value(big_endian.substr(first));
    if (value.empty()) value = std::string(1, '\0');
    if (static_cast<unsigned char>(value[0]) & 0x80) value.insert(value.begin(), '\0');
    return der_tlv(0x02, value);
}

// The algorithm SEQUENCE of the two OIDs, then the point as a BIT STRING; certificate_matches
// compares a parsed certificate's key with this, byte for byte.
std::string p256_spki(std::string_view point) {
    return der_tlv(0x30, der_tlv(0x30, oid(oid_ec_public_key) + oid(oid_prime256v1)) + bit_string(point));
}

bool apk_certificate(std::string_view scalar, std::string& cert, std::string& err) {
    std::string point = p256_public_point(scalar);
    std::string digest = sha256(point);
    if (point.empty() || digest.size() != 32) {
        err = "Cannot make the APK's certificate.";
        return false;
    }
    // Serial: 8 bytes of the point's digest, positive and never zero.
    std::string serial = digest.substr(0, 8);
    // The 0x7E mask clears the high bit, so the raw INTEGER below stays positive without padding,
    // and the 0x01 keeps the first byte nonzero. For example, 0xFF becomes 0x7F.
    serial[0] = char((static_cast<unsigned char>(serial[0]) & 0x7E) | 0x01);
    std::string algorithm = der_tlv(0x30, oid(oid_ecdsa_sha256));
    std::string name = der_tlv(
        0x30, der_tlv(0x31, der_tlv(0x30, oid(oid_common_name) + der_tlv(0x0C, "Quillmarsh"))));
    // Fixed UTCTime bounds, so the certificate's bytes depend on the key alone.
    std::string validity = der_tlv(0x30, der_tlv(0x17, "260101000000Z") + der_tlv(0x17, "491231235959Z"));
    // The [0] field holds version value 2, that is X.509 v3; the issuer and subject are the same
    // name because the certificate is self-signed.
    std::string tbs = der_tlv(0x30, der_tlv(0xA0, der_uint("\x02")) + der_tlv(0x02, serial) + algorithm + name +
                                        validity + name + p256_spki(point));
    Ecdsa_Signature sig;
    if (!ecdsa_p256_sign(scalar, tbs, sig)) {
        err = "Cannot sign the APK's certificate.";
        return false;
    }
    // Certificate = SEQUENCE of the signed TBS, the algorithm again and the signature as a BIT
    // STRING.
    cert = der_tlv(0x30, tbs + algorithm + bit_string(sig.der));
    return true;
}

bool certificate_matches(std::string_view cert, std::string_view scalar) {
    std::string point = p256_public_point(scalar);
    if (point.empty() || cert.empty()) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(cert.data());
    std::unique_ptr<X509, X509_Free> x(d2i_X509(nullptr, &p, long(cert.size())));
    // One whole certificate: nothing cut off, nothing after it.
    if (!x || p != reinterpret_cast<const unsigned char*>(cert.data()) + cert.size()) return false;
    X509_PUBKEY* key = X509_get_X509_PUBKEY(x.get());
    unsigned char* spki = nullptr;
    int size = key ? i2d_X509_PUBKEY(key, &spki) : -1;
    if (size <= 0) return false;
    bool same = std::string_view(reinterpret_cast<char*>(spki), size_t(size)) == p256_spki(point);
    // i2d_X509_PUBKEY allocated spki, so it is freed here, whether or not the keys matched.
    OPENSSL_free(spki);
    EVP_PKEY* pkey = X509_get0_pubkey(x.get());
    // Checks the self-signature with the certificate's own key, so a damaged signature also counts
    // as a mismatch.
    return same && pkey && X509_verify(x.get(), pkey) == 1;
}

namespace {

// x preceded by its length as u32.
std::string lp(std::string_view x) {
    std::string out;
    le_put32(out, x.size());
    out += x;
    return out;
}

}  // namespace

bool apk_signing_block(const Apk_Key& key, std::string_view top_digest, std::string& block, std::string& err) {
    std::string point = p256_public_point(key.scalar);
    if (point.empty()) {
        err = "Cannot sign the APK.";
        return false;
    }
    std::string digest_record;
    le_put32(digest_record, apk_sig_ecdsa_sha256);
    digest_record += lp(top_digest);
    // Signed data = the length-prefixed digests sequence, then the certificates sequence, then the
    // attributes; each sequence holds one length-prefixed element.
    std::string signed_data = lp(lp(digest_record)) + lp(lp(key.cert));
    le_put32(signed_data, 0);   // no additional attributes
    Ecdsa_Signature sig;
    // The same signed_data bytes are placed in the signer below, so the signature covers exactly
    // what is stored.
    if (!ecdsa_p256_sign(key.scalar, signed_data, sig)) {
        err = "Cannot sign the APK.";
        return false;
    }
    std::string signature_record;
    le_put32(signature_record, apk_sig_ecdsa_sha256);
    signature_record += lp(sig.der);
    std::string signer = lp(signed_data) + lp(lp(signature_record)) + lp(p256_spki(point));
    std::string value = lp(lp(signer));
    // Layout: u64 size, then a pair of u64 length (4 + l), u32 id and the value, then the size
    // again and the 16-byte magic. The size counts everything after the first field: 8 + 4 + l + 8
    // + 16 = l + 36. apk_write inserts this block before the central directory.
    uint64_t l = value.size();
    block.clear();
    le_put64(block, l + 36);
    le_put64(block, l + 4);
    le_put32(block, apk_v2_block_id);
    block += value;
    le_put64(block, l + 36);
    block += "APK Sig Block 42";
    return true;
}
