#pragma once
// A value that records its destruction in a tally, so tests can pin who deletes what and how often.
#include <map>

struct tally {
    std::map<int, int> deleted;  // value -> how many times an object with it was destroyed
    int total() const {
        int n = 0;
        for (const auto& [value, times] : deleted) n += times;
        return n;
    }
};

struct tracked {
    tracked(tally& t, int value) : t(&t), value(value) {}
    virtual ~tracked() { ++t->deleted[value]; }
    tally* t;
    int value;
};
