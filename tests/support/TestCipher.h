#pragma once

#include <string>

// Encrypts with AES-128-ECB the way the service does (PKCS#7 padding), or,
// with pkcs7 off, leaves the caller's own last block as the padding.
std::string EncryptAes128Ecb(const std::string& plain, const std::string& key, bool pkcs7 = true);
