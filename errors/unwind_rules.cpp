/*
 * Turns the unwind-table entry covering a return address into a fixed rule for reaching the
 * caller's frame, which the walk in errors/call_stack.cpp caches and applies. ReadFrameRule finds
 * the function's entry (FDE) and the shared one it points back to (CIE), and parses both with the
 * bounds-checked Reader. It then runs the CIE's program and the FDE's, in that order, over one
 * RowState. The final row becomes a rule only if it fits the form register plus offset; otherwise
 * usable stays as constructed and the walk gives way to the full unwinder.
 */
#include "errors/unwind_rules.h"

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)

#include <cstddef>
#include <cstring>

// The unwinder's own look-up of the unwind-table entry that covers `pc` (exported by libgcc_s).
struct VeskDwarfEhBases {
  void* tbase;
  void* dbase;
  // Start of the function, from which run_program counts locations.
  void* func;
};
extern "C" const void* _Unwind_Find_FDE(void* pc, VeskDwarfEhBases* bases);

namespace vesk::errors {
namespace {

constexpr unsigned kRbp = 6;
constexpr unsigned kRsp = 7;

// Register rules of the unwind program that matter here.
enum class How : std::uint8_t { Unsaved, Offset, Undefined, Other };
struct RegRule {
  How how = How::Unsaved;
  std::int64_t offset = 0;
};
// One row of the unwind table, kept for the registers a walk carries; plain values, so
// remember_state can copy it whole.
struct RowState {
  bool cfa_is_reg = true;  // false: a frame address expression
  std::uint64_t cfa_reg = kRsp;
  std::int64_t cfa_offset = 0;
  RegRule rbp, ra, rsp;
};

// A failed read is sticky: it moves to the end and yields 0, so a caller may decode several fields
// and test ok() once, before using them.
class Reader {
 public:
  Reader(const unsigned char* p, const unsigned char* end) : p_(p), end_(end) {}
  bool ok() const { return ok_; }
  bool at_end() const { return p_ >= end_; }
  const unsigned char* pos() const { return p_; }
  void skip(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) fail();
    else p_ += n;
  }
  std::uint64_t u8() { return fixed<std::uint8_t>(); }
  std::uint64_t u16() { return fixed<std::uint16_t>(); }
  std::uint64_t u32() { return fixed<std::uint32_t>(); }
  std::uint64_t uleb() {
    std::uint64_t v = 0;
    unsigned shift = 0;
    for (;;) {
      // Seven bits a byte, lowest first: 0x90 0x01 gives 16 + (1 << 7) = 144. The shift limit
      // stops an overlong number before the shift becomes undefined.
      if (p_ >= end_ || shift > 63) return fail();
      unsigned char b = *p_++;
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      shift += 7;
      if (!(b & 0x80)) return v;
    }
  }
  std::int64_t sleb() {
    std::uint64_t v = 0;
    unsigned shift = 0;
    unsigned char b = 0;
    do {
      if (p_ >= end_ || shift > 63) return static_cast<std::int64_t>(fail());
      b = *p_++;
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      shift += 7;
    } while (b & 0x80);
    // Bit 6 of the last byte is the sign: 0x78 alone reads as 120, and filling the bits from 7 up
    // makes it -8.
    if (shift < 64 && (b & 0x40)) v |= ~std::uint64_t{0} << shift;
    return static_cast<std::int64_t>(v);
  }
  std::uint64_t fail() {
    ok_ = false;
    p_ = end_;
    return 0;
  }

 private:
  template <class T>
  std::uint64_t fixed() {
    if (static_cast<std::size_t>(end_ - p_) < sizeof(T)) return fail();
    T v;
    std::memcpy(&v, p_, sizeof v);
    p_ += sizeof v;
    return v;
  }
  const unsigned char* p_;
  const unsigned char* end_;
  bool ok_ = true;
};

// Size of a pointer in the given encoding, as the unwinder reads it; 0 for an encoding it cannot size.
std::size_t encoded_size(unsigned encoding) {
  if (encoding == 0xff) return 0;  // omitted
  // The low three bits give the width, the others how the value is applied: 0x1b has 3 here, so 4
  // bytes. A LEB128 pointer has no fixed size and gets 0.
  switch (encoding & 0x07) {
    case 0x00: return 8;  // absptr
    case 0x02: return 2;
    case 0x03: return 4;
    case 0x04: return 8;
    default: return 0;
  }
}

// One entry's length field; returns the end of the entry, or nullptr for one this reader does not take.
const unsigned char* entry_end(const unsigned char* entry, const unsigned char** body) {
  std::uint32_t length;
  std::memcpy(&length, entry, sizeof length);
  if (length == 0 || length == 0xffffffffu) return nullptr;  // terminator, 64-bit entries
  *body = entry + 4;
  // The length leaves out its own four bytes: 20 means the entry ends 24 bytes in.
  return entry + 4 + length;
}

// Null means the register plays no part in the rule; callers still decode its operands, so that
// the next opcode is read from the right place.
RegRule* rule_of(RowState& row, std::uint64_t reg, std::uint64_t ra_column) {
  if (reg == kRbp) return &row.rbp;
  if (reg == kRsp) return &row.rsp;
  if (reg == ra_column) return &row.ra;
  return nullptr;
}

// Runs an unwind program the way the unwinder does: instructions at locations below `target` apply.
// Returns false for anything the frame rule cannot carry.
bool run_program(Reader in, std::uintptr_t& loc, std::uintptr_t target, std::uint64_t code_align,
                 std::int64_t data_align, std::uint64_t ra_column, RowState& row) {
  constexpr int kMaxRemembered = 8;
  RowState remembered[kMaxRemembered];
  int depth = 0;
  // An advance that reaches target ends the loop before the next instruction applies: from 0x1000,
  // an advance of 4 with target 0x1004 leaves the row as it was at the call.
  while (!in.at_end() && loc < target) {
    unsigned op = static_cast<unsigned>(in.u8());
    // The top two bits pick a compact form with an operand in the low six: 0x86 followed by 2,
    // with a data alignment of -8, puts the saved rbp at the frame address - 16.
    unsigned high = op & 0xc0, low = op & 0x3f;
    if (high == 0x40) {  // advance_loc
      loc += low * code_align;
      continue;
    }
    if (high == 0x80) {  // offset
      std::int64_t off = static_cast<std::int64_t>(in.uleb()) * data_align;
      if (RegRule* r = rule_of(row, low, ra_column)) *r = {How::Offset, off};
      continue;
    }
    if (high == 0xc0) {  // restore: the unwinder makes the register unsaved
      if (RegRule* r = rule_of(row, low, ra_column)) {
        // Without a saved slot the return address cannot be loaded, so the program is given up.
        if (r == &row.ra) return false;
        *r = {};
      }
      continue;
    }
    switch (op) {
      case 0x00: break;  // nop
      case 0x02: loc += in.u8() * code_align; break;
      case 0x03: loc += in.u16() * code_align; break;
      case 0x04: loc += in.u32() * code_align; break;
      case 0x05: {  // offset_extended
        std::uint64_t reg = in.uleb();
        std::int64_t off = static_cast<std::int64_t>(in.uleb()) * data_align;
        if (RegRule* r = rule_of(row, reg, ra_column)) *r = {How::Offset, off};
        break;
      }
      case 0x06: {  // restore_extended
        if (RegRule* r = rule_of(row, in.uleb(), ra_column)) {
          if (r == &row.ra) return false;
          *r = {};
        }
        break;
      }
      case 0x07: {  // undefined
        if (RegRule* r = rule_of(row, in.uleb(), ra_column)) *r = {How::Undefined, 0};
        break;
      }
      case 0x08: {  // same_value
        if (RegRule* r = rule_of(row, in.uleb(), ra_column)) *r = {};
        break;
      }
      case 0x09: {  // register
        std::uint64_t reg = in.uleb();
        in.uleb();
        if (RegRule* r = rule_of(row, reg, ra_column)) *r = {How::Other, 0};
        break;
      }
      case 0x0a:  // remember_state
        if (depth == kMaxRemembered) return false;
        remembered[depth++] = row;
        break;
      case 0x0b:  // restore_state
        if (depth == 0) return false;
        // Brings back the frame address as well as the registers, as both are in the row.
        row = remembered[--depth];
        break;
      case 0x0c:  // def_cfa
        row.cfa_reg = in.uleb();
        row.cfa_offset = static_cast<std::int64_t>(in.uleb());
        row.cfa_is_reg = true;
        break;
      case 0x0d:  // def_cfa_register
        // Keeps the offset: def_cfa_offset 16 followed by register 6 gives rbp + 16.
        row.cfa_reg = in.uleb();
        row.cfa_is_reg = true;
        break;
      case 0x0e:  // def_cfa_offset
        row.cfa_offset = static_cast<std::int64_t>(in.uleb());
        break;
      case 0x0f:  // def_cfa_expression
        in.skip(in.uleb());
        row.cfa_is_reg = false;
        break;
      case 0x10:    // expression
      case 0x16: {  // val_expression
        std::uint64_t reg = in.uleb();
        in.skip(in.uleb());
        if (RegRule* r = rule_of(row, reg, ra_column)) *r = {How::Other, 0};
        break;
      }
      case 0x11: {  // offset_extended_sf
        std::uint64_t reg = in.uleb();
        std::int64_t off = in.sleb() * data_align;
        if (RegRule* r = rule_of(row, reg, ra_column)) *r = {How::Offset, off};
        break;
      }
      case 0x12:  // def_cfa_sf
        row.cfa_reg = in.uleb();
        row.cfa_offset = in.sleb() * data_align;
        row.cfa_is_reg = true;
        break;
      case 0x13:  // def_cfa_offset_sf
        row.cfa_offset = in.sleb() * data_align;
        break;
      case 0x14:    // val_offset
      case 0x15: {  // val_offset_sf
        std::uint64_t reg = in.uleb();
        if (op == 0x14) in.uleb();
        else in.sleb();
        if (RegRule* r = rule_of(row, reg, ra_column)) *r = {How::Other, 0};
        break;
      }
      case 0x2e: in.uleb(); break;  // GNU_args_size
      case 0x2f: {                  // GNU_negative_offset_extended
        std::uint64_t reg = in.uleb();
        // The operand is a magnitude to negate: 2 with a data alignment of -8 gives +16.
        std::int64_t off = -static_cast<std::int64_t>(in.uleb()) * data_align;
        if (RegRule* r = rule_of(row, reg, ra_column)) *r = {How::Offset, off};
        break;
      }
      default: return false;  // set_loc and anything newer
    }
    if (!in.ok()) return false;
  }
  return in.ok();
}

bool fits_int32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

FrameRule ReadFrameRule(std::uintptr_t pc) {
  FrameRule rule;
  VeskDwarfEhBases bases{};
  // A return address follows the call, and after a call that never returns it may already belong
  // to the next function; pc - 1 lies within the call itself.
  const auto* fde = static_cast<const unsigned char*>(_Unwind_Find_FDE(reinterpret_cast<void*>(pc - 1), &bases));
  if (!fde) return rule;
  const unsigned char* fde_body = nullptr;
  const unsigned char* fde_end = entry_end(fde, &fde_body);
  if (!fde_end) return rule;
  std::uint32_t cie_pointer;
  std::memcpy(&cie_pointer, fde_body, sizeof cie_pointer);
  // The pointer counts back from its own field, not from the start of the entry.
  const unsigned char* cie = fde_body - cie_pointer;
  const unsigned char* cie_body = nullptr;
  const unsigned char* cie_end = entry_end(cie, &cie_body);
  if (!cie_end) return rule;

  Reader c(cie_body, cie_end);
  if (c.u32() != 0) return rule;  // not a CIE
  std::uint64_t version = c.u8();
  if (version != 1 && version != 3) return rule;
  const char* augmentation = reinterpret_cast<const char*>(c.pos());
  std::size_t aug_len = ::strnlen(augmentation, static_cast<std::size_t>(cie_end - c.pos()));
  c.skip(aug_len + 1);
  std::uint64_t code_align = c.uleb();
  std::int64_t data_align = c.sleb();
  std::uint64_t ra_column = version == 1 ? c.u8() : c.uleb();
  unsigned fde_encoding = 0x00;
  const unsigned char* cie_program = nullptr;
  if (aug_len > 0) {
    if (augmentation[0] != 'z') return rule;
    std::uint64_t data_len = c.uleb();
    if (!c.ok() || data_len > static_cast<std::uint64_t>(cie_end - c.pos())) return rule;
    Reader a(c.pos(), c.pos() + data_len);
    // The program starts after the declared length, whatever part of the data the letters below
    // use.
    cie_program = c.pos() + data_len;
    for (std::size_t i = 1; i < aug_len; ++i) {
      switch (augmentation[i]) {
        case 'L': a.u8(); break;
        case 'R': fde_encoding = static_cast<unsigned>(a.u8()); break;
        case 'P': {
          unsigned enc = static_cast<unsigned>(a.u8());
          if ((enc & 0x70) == 0x50) return rule;  // aligned
          std::size_t n = encoded_size(enc);
          if (n == 0) return rule;
          a.skip(n);
          break;
        }
        default: return rule;  // 'S' (signal frames) and anything unknown
      }
    }
    if (!a.ok()) return rule;
  } else {
    cie_program = c.pos();
  }
  if (!c.ok()) return rule;
  std::size_t pointer_size = encoded_size(fde_encoding);
  if (pointer_size == 0) return rule;

  RowState row;
  row.ra.how = How::Unsaved;
  std::uintptr_t loc = reinterpret_cast<std::uintptr_t>(bases.func);
  // Sets up the row at function entry; loc and row carry over into the function's own program.
  if (!run_program(Reader(cie_program, cie_end), loc, pc, code_align, data_align, ra_column, row)) return rule;
  Reader f(fde_body + 4, fde_end);
  // Steps over the start address and the range length, both as wide as the CIE's encoding says: 8
  // bytes together for 0x1b.
  f.skip(2 * pointer_size);
  if (aug_len > 0) f.skip(f.uleb());
  if (!f.ok()) return rule;
  if (!run_program(f, loc, pc, code_align, data_align, ra_column, row)) return rule;

  if (!row.cfa_is_reg || (row.cfa_reg != kRsp && row.cfa_reg != kRbp) || !fits_int32(row.cfa_offset)) return rule;
  // The walk takes the frame address as the caller's stack pointer, which a separate rule for rsp
  // would contradict.
  if (row.rsp.how != How::Unsaved) return rule;
  if (row.rbp.how == How::Other || (row.rbp.how == How::Offset && !fits_int32(row.rbp.offset))) return rule;
  // An undefined return address marks the end of the stack: the walk stores no further address.
  if (row.ra.how == How::Undefined) {
    rule.outermost = true;
  } else if (row.ra.how != How::Offset || !fits_int32(row.ra.offset)) {
    return rule;
  }
  // After push rbp and a copy of rsp into rbp, the row is rbp + 16 with offsets -8 and -16: the
  // walk then reads the return address at rbp + 8 and the saved rbp at rbp itself.
  rule.cfa_from_rbp = row.cfa_reg == kRbp;
  rule.cfa_offset = static_cast<std::int32_t>(row.cfa_offset);
  rule.ra_offset = static_cast<std::int32_t>(row.ra.offset);
  rule.rbp_saved = row.rbp.how == How::Offset;
  rule.rbp_offset = static_cast<std::int32_t>(row.rbp.offset);
  rule.usable = true;
  return rule;
}

}  // namespace vesk::errors

#endif
