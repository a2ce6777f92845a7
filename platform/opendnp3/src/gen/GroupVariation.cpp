/*
 * Converts GroupVariation between the enum, a 16-bit raw value and text, each by scanning the
 * table below with the EnumTextTable helpers. Unlike the other enum files, the human column here
 * holds a readable description, so to_string and to_human_string return different text for the
 * same value. Every unmatched input falls back to UNKNOWN, which is also the last row. So unknown
 * values, unknown names and values without a row cannot be told apart from UNKNOWN itself.
 */
#include "opendnp3/gen/GroupVariation.h"

#include "gen/EnumTextTable.h"

namespace opendnp3 {

namespace {

// Each row pairs a value with an identifier-style name in the second column and a "category -
// variation" description in the third. from_string only ever matches the second column, and
// to_human_string only ever returns the third, so the two columns can be edited independently.
// With over a hundred rows, every lookup is a linear scan. Values near the end, and all misses,
// are compared against nearly every row before a result comes back. If a value were duplicated,
// the earlier row would shadow the later one.
const SpecEntry<GroupVariation> entries[] = {
    {GroupVariation::Group1Var0, "Group1Var0", "Binary Input - Any Variation"},
    {GroupVariation::Group1Var1, "Group1Var1", "Binary Input - Packed Format"},
    {GroupVariation::Group1Var2, "Group1Var2", "Binary Input - With Flags"},
    {GroupVariation::Group2Var0, "Group2Var0", "Binary Input Event - Any Variation"},
    {GroupVariation::Group2Var1, "Group2Var1", "Binary Input Event - Without Time"},
    {GroupVariation::Group2Var2, "Group2Var2", "Binary Input Event - With Absolute Time"},
    {GroupVariation::Group2Var3, "Group2Var3", "Binary Input Event - With Relative Time"},
    {GroupVariation::Group3Var0, "Group3Var0", "Double-bit Binary Input - Any Variation"},
    {GroupVariation::Group3Var1, "Group3Var1", "Double-bit Binary Input - Packed Format"},
    {GroupVariation::Group3Var2, "Group3Var2", "Double-bit Binary Input - With Flags"},
    {GroupVariation::Group4Var0, "Group4Var0", "Double-bit Binary Input Event - Any Variation"},
    {GroupVariation::Group4Var1, "Group4Var1", "Double-bit Binary Input Event - Without Time"},
    {GroupVariation::Group4Var2, "Group4Var2", "Double-bit Binary Input Event - With Absolute Time"},
    {GroupVariation::Group4Var3, "Group4Var3", "Double-bit Binary Input Event - With Relative Time"},
    {GroupVariation::Group10Var0, "Group10Var0", "Binary Output - Any Variation"},
    {GroupVariation::Group10Var1, "Group10Var1", "Binary Output - Packed Format"},
    {GroupVariation::Group10Var2, "Group10Var2", "Binary Output - Output Status With Flags"},
    {GroupVariation::Group11Var0, "Group11Var0", "Binary Output Event - Any Variation"},
    {GroupVariation::Group11Var1, "Group11Var1", "Binary Output Event - Output Status Without Time"},
    {GroupVariation::Group11Var2, "Group11Var2", "Binary Output Event - Output Status With Time"},
    {GroupVariation::Group12Var0, "Group12Var0", "Binary Command - Any Variation"},
    {GroupVariation::Group12Var1, "Group12Var1", "Binary Command - CROB"},
    {GroupVariation::Group13Var1, "Group13Var1", "Binary Command Event - Without Time"},
    {GroupVariation::Group13Var2, "Group13Var2", "Binary Command Event - With Time"},
    {GroupVariation::Group20Var0, "Group20Var0", "Counter - Any Variation"},
    {GroupVariation::Group20Var1, "Group20Var1", "Counter - 32-bit With Flag"},
    {GroupVariation::Group20Var2, "Group20Var2", "Counter - 16-bit With Flag"},
    {GroupVariation::Group20Var5, "Group20Var5", "Counter - 32-bit Without Flag"},
    {GroupVariation::Group20Var6, "Group20Var6", "Counter - 16-bit Without Flag"},
    {GroupVariation::Group21Var0, "Group21Var0", "Frozen Counter - Any Variation"},
    {GroupVariation::Group21Var1, "Group21Var1", "Frozen Counter - 32-bit With Flag"},
    {GroupVariation::Group21Var2, "Group21Var2", "Frozen Counter - 16-bit With Flag"},
    {GroupVariation::Group21Var5, "Group21Var5", "Frozen Counter - 32-bit With Flag and Time"},
    {GroupVariation::Group21Var6, "Group21Var6", "Frozen Counter - 16-bit With Flag and Time"},
    {GroupVariation::Group21Var9, "Group21Var9", "Frozen Counter - 32-bit Without Flag"},
    {GroupVariation::Group21Var10, "Group21Var10", "Frozen Counter - 16-bit Without Flag"},
    {GroupVariation::Group22Var0, "Group22Var0", "Counter Event - Any Variation"},
    {GroupVariation::Group22Var1, "Group22Var1", "Counter Event - 32-bit With Flag"},
    {GroupVariation::Group22Var2, "Group22Var2", "Counter Event - 16-bit With Flag"},
    {GroupVariation::Group22Var5, "Group22Var5", "Counter Event - 32-bit With Flag and Time"},
    {GroupVariation::Group22Var6, "Group22Var6", "Counter Event - 16-bit With Flag and Time"},
    {GroupVariation::Group23Var0, "Group23Var0", "Frozen Counter Event - Any Variation"},
    {GroupVariation::Group23Var1, "Group23Var1", "Frozen Counter Event - 32-bit With Flag"},
    {GroupVariation::Group23Var2, "Group23Var2", "Frozen Counter Event - 16-bit With Flag"},
    {GroupVariation::Group23Var5, "Group23Var5", "Frozen Counter Event - 32-bit With Flag and Time"},
    {GroupVariation::Group23Var6, "Group23Var6", "Frozen Counter Event - 16-bit With Flag and Time"},
    {GroupVariation::Group30Var0, "Group30Var0", "Analog Input - Any Variation"},
    {GroupVariation::Group30Var1, "Group30Var1", "Analog Input - 32-bit With Flag"},
    {GroupVariation::Group30Var2, "Group30Var2", "Analog Input - 16-bit With Flag"},
    {GroupVariation::Group30Var3, "Group30Var3", "Analog Input - 32-bit Without Flag"},
    {GroupVariation::Group30Var4, "Group30Var4", "Analog Input - 16-bit Without Flag"},
    {GroupVariation::Group30Var5, "Group30Var5", "Analog Input - Single-precision With Flag"},
    {GroupVariation::Group30Var6, "Group30Var6", "Analog Input - Double-precision With Flag"},
    {GroupVariation::Group32Var0, "Group32Var0", "Analog Input Event - Any Variation"},
    {GroupVariation::Group32Var1, "Group32Var1", "Analog Input Event - 32-bit With Flag"},
    {GroupVariation::Group32Var2, "Group32Var2", "Analog Input Event - 16-bit With Flag"},
    {GroupVariation::Group32Var3, "Group32Var3", "Analog Input Event - 32-bit With Flag and Time"},
    {GroupVariation::Group32Var4, "Group32Var4", "Analog Input Event - 16-bit With Flag and Time"},
    {GroupVariation::Group32Var5, "Group32Var5", "Analog Input Event - Single-precision With Flag"},
    {GroupVariation::Group32Var6, "Group32Var6", "Analog Input Event - Double-precision With Flag"},
    {GroupVariation::Group32Var7, "Group32Var7", "Analog Input Event - Single-precision With Flag and Time"},
    {GroupVariation::Group32Var8, "Group32Var8", "Analog Input Event - Double-precision With Flag and Time"},
    {GroupVariation::Group40Var0, "Group40Var0", "Analog Output Status - Any Variation"},
    {GroupVariation::Group40Var1, "Group40Var1", "Analog Output Status - 32-bit With Flag"},
    {GroupVariation::Group40Var2, "Group40Var2", "Analog Output Status - 16-bit With Flag"},
    {GroupVariation::Group40Var3, "Group40Var3", "Analog Output Status - Single-precision With Flag"},
    {GroupVariation::Group40Var4, "Group40Var4", "Analog Output Status - Double-precision With Flag"},
    {GroupVariation::Group41Var0, "Group41Var0", "Analog Output - Any Variation"},
    {GroupVariation::Group41Var1, "Group41Var1", "Analog Output - 32-bit With Flag"},
    {GroupVariation::Group41Var2, "Group41Var2", "Analog Output - 16-bit With Flag"},
    {GroupVariation::Group41Var3, "Group41Var3", "Analog Output - Single-precision"},
    {GroupVariation::Group41Var4, "Group41Var4", "Analog Output - Double-precision"},
    {GroupVariation::Group42Var0, "Group42Var0", "Analog Output Event - Any Variation"},
    {GroupVariation::Group42Var1, "Group42Var1", "Analog Output Event - 32-bit With Flag"},
    {GroupVariation::Group42Var2, "Group42Var2", "Analog Output Event - 16-bit With Flag"},
    {GroupVariation::Group42Var3, "Group42Var3", "Analog Output Event - 32-bit With Flag and Time"},
    {GroupVariation::Group42Var4, "Group42Var4", "Analog Output Event - 16-bit With Flag and Time"},
    {GroupVariation::Group42Var5, "Group42Var5", "Analog Output Event - Single-precision With Flag"},
    {GroupVariation::Group42Var6, "Group42Var6", "Analog Output Event - Double-precision With Flag"},
    {GroupVariation::Group42Var7, "Group42Var7", "Analog Output Event - Single-precision With Flag and Time"},
    {GroupVariation::Group42Var8, "Group42Var8", "Analog Output Event - Double-precision With Flag and Time"},
    {GroupVariation::Group43Var1, "Group43Var1", "Analog Command Event - 32-bit"},
    {GroupVariation::Group43Var2, "Group43Var2", "Analog Command Event - 16-bit"},
    {GroupVariation::Group43Var3, "Group43Var3", "Analog Command Event - 32-bit With Time"},
    {GroupVariation::Group43Var4, "Group43Var4", "Analog Command Event - 16-bit With Time"},
    {GroupVariation::Group43Var5, "Group43Var5", "Analog Command Event - Single-precision"},
    {GroupVariation::Group43Var6, "Group43Var6", "Analog Command Event - Double-precision"},
    {GroupVariation::Group43Var7, "Group43Var7", "Analog Command Event - Single-precision With Time"},
    {GroupVariation::Group43Var8, "Group43Var8", "Analog Command Event - Double-precision With Time"},
    {GroupVariation::Group50Var1, "Group50Var1", "Time and Date - Absolute Time"},
    {GroupVariation::Group50Var3, "Group50Var3", "Time and Date - Absolute Time at last recorded time"},
    {GroupVariation::Group50Var4, "Group50Var4", "Time and Date - Indexed absolute time and long interval"},
    {GroupVariation::Group51Var1, "Group51Var1", "Time and Date CTO - Absolute time, synchronized"},
    {GroupVariation::Group51Var2, "Group51Var2", "Time and Date CTO - Absolute time, unsynchronized"},
    {GroupVariation::Group52Var1, "Group52Var1", "Time Delay - Coarse"},
    {GroupVariation::Group52Var2, "Group52Var2", "Time Delay - Fine"},
    {GroupVariation::Group60Var1, "Group60Var1", "Class Data - Class 0"},
    {GroupVariation::Group60Var2, "Group60Var2", "Class Data - Class 1"},
    {GroupVariation::Group60Var3, "Group60Var3", "Class Data - Class 2"},
    {GroupVariation::Group60Var4, "Group60Var4", "Class Data - Class 3"},
    {GroupVariation::Group70Var1, "Group70Var1", "File-control - File identifier"},
    {GroupVariation::Group70Var2, "Group70Var2", "File-control - Authentication"},
    {GroupVariation::Group70Var3, "Group70Var3", "File-control - File command"},
    {GroupVariation::Group70Var4, "Group70Var4", "File-control - File command status"},
    {GroupVariation::Group70Var5, "Group70Var5", "File-control - File transport"},
    {GroupVariation::Group70Var6, "Group70Var6", "File-control - File transport status"},
    {GroupVariation::Group70Var7, "Group70Var7", "File-control - File descriptor"},
    {GroupVariation::Group70Var8, "Group70Var8", "File-control - File specifier string"},
    {GroupVariation::Group80Var1, "Group80Var1", "Internal Indications - Packed Format"},
    {GroupVariation::Group110Var0, "Group110Var0", "Octet String - Sized by variation"},
    {GroupVariation::Group111Var0, "Group111Var0", "Octet String Event - Sized by variation"},
    {GroupVariation::Group112Var0, "Group112Var0", "Virtual Terminal Output Block - Sized by variation"},
    {GroupVariation::Group113Var0, "Group113Var0", "Virtual Terminal Event Data - Sized by variation"},
    {GroupVariation::UNKNOWN, "UNKNOWN", "UNKNOWN"},
};

}

// Returns uint16_t, unlike the byte-sized converters in the other enum files. The cast reads the
// enum directly and does not consult the table, so it also works for values with no row.
uint16_t GroupVariationSpec::to_type(GroupVariation arg)
{
  return static_cast<uint16_t>(arg);
}

// Takes the raw value as uint16_t, and spec_from_type casts each row's value to that same type
// before comparing. So a value is matched on all 16 bits, not just the low byte. A raw value equal
// to no row returns UNKNOWN.
GroupVariation GroupVariationSpec::from_type(uint16_t arg)
{
  // Because UNKNOWN is itself a row, converting an unlisted raw value and then calling to_type
  // gives UNKNOWN's raw value, not the original one.
  return spec_from_type(entries, arg, GroupVariation::UNKNOWN);
}

// Returns the second column, e.g. "Group30Var5" for GroupVariation::Group30Var5; a value with no
// row returns the literal "UNKNOWN".
char const* GroupVariationSpec::to_string(GroupVariation arg)
{
  // The returned pointer refers to a string literal, valid for the life of the program and not
  // owned by the caller.
  return spec_text(entries, arg, false, "UNKNOWN");
}

// Returns the third column: for Group30Var5 that is "Analog Input - Single-precision With Flag". A
// value with no row still gets "UNKNOWN", the same text the UNKNOWN row carries, so callers cannot
// use the text to tell the two apart.
char const* GroupVariationSpec::to_human_string(GroupVariation arg)
{
  // Shares its lookup with to_string; the only difference is the true flag, which selects the
  // human column.
  return spec_text(entries, arg, true, "UNKNOWN");
}

// Matches the argument against names only, exactly and case-sensitively. "Group1Var2" yields
// Group1Var2, but both the description "Binary Input - With Flags" and "group1var2" yield UNKNOWN.
// So this method cannot parse output from to_human_string back into a value.
GroupVariation GroupVariationSpec::from_string(const std::string& arg)
{
  // The scan stops at the first matching name; any unlisted name walks the whole table before
  // UNKNOWN is returned.
  return spec_from_string(entries, arg, GroupVariation::UNKNOWN);
}

}
