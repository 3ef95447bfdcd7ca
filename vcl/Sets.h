// A set over an enumeration whose members have the ordinals 0 to N-1, held
// in TBits with bit n for the member of ordinal n.
#pragma once

#include <cstdint>
#include <initializer_list>

// Keeps a set of enumeration members as one integer, where adding, removing and testing a member
// all go through the mask that Bit makes. Sets are plain values, compared by their bits and usable
// in constant expressions. The ordinal of a member must be below the width of TBits.
template <class E, class TBits = std::uint32_t>
class TSet {
public:
  using TElement = E;
  using TStorage = TBits;

  constexpr TSet() noexcept = default;
  constexpr TSet(std::initializer_list<E> members) noexcept {
    for (E member : members) *this += member;
  }
  static constexpr TSet FromBits(TBits bits) noexcept {
    TSet set;
    set.FBits = bits;
    return set;
  }

  constexpr bool Contains(E member) const noexcept { return (FBits & Bit(member)) != 0; }
  constexpr bool Empty() const noexcept { return FBits == 0; }
  constexpr TBits Bits() const noexcept { return FBits; }

  constexpr TSet& operator+=(E member) noexcept {
    FBits = static_cast<TBits>(FBits | Bit(member));
    return *this;
  }
  constexpr TSet& operator-=(E member) noexcept {
    FBits = static_cast<TBits>(FBits & ~Bit(member));
    return *this;
  }

  friend constexpr bool operator==(TSet a, TSet b) noexcept { return a.FBits == b.FBits; }
  friend constexpr bool operator!=(TSet a, TSet b) noexcept { return a.FBits != b.FBits; }

private:
  // Ordinal 2 gives 1 << 2 = 4. The cast narrows the result back, since small types are promoted
  // to int by the shift.
  static constexpr TBits Bit(E member) noexcept {
    return static_cast<TBits>(TBits{1} << static_cast<unsigned>(member));
  }

  TBits FBits = 0;
};
