#pragma once

#include <cstdint>
#include <span>

namespace calvorne {

/// A running XXH3 (64 bits) of bytes given in order: what tells that a file's content changed.
class Condensat {
  public:
    Condensat();
    ~Condensat();
    Condensat(const Condensat&) = delete;
    Condensat& operator=(const Condensat&) = delete;

    void ajouter(std::span<const std::uint8_t> octets);
    [[nodiscard]] std::uint64_t valeur() const;

  private:
    void* etat_; // the library's XXH3_state_t
};

} // namespace calvorne
