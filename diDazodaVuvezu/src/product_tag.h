#pragma once
// The product tag mixed into the hash of every ident token. It is a protocol constant: every expert advisor
// built for the copier carries the same twelve characters, and every stored source or target token was made
// with it, so it never changes and is no setting. It is no secret either: a token names an account, it proves
// nothing about who is talking.
//
// This header holds nothing but the constant, so that an independent implementation of the expert advisor's
// side (the simulated EA of the tests) can share it without sharing any of the copier's protocol code.
namespace ident_token {

inline constexpr char product_tag[] = "VantoluxEA-1";
static_assert(sizeof(product_tag) == 13, "the product tag is twelve printable ASCII characters");

}  // namespace ident_token
