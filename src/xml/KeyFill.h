#pragma once
// The key-fill constant: 32 bytes with which the crypter completes short or missing keys.
// One value for the whole program: what is enciphered with a completed key reads back only with the same fill.

// The 32 fill bytes (no terminating zero); the same address and bytes for the whole run, never null.
const char* __getMarshalc();
// Always 32.
int __getMarshalcSize();
