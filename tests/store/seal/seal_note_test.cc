/*
 * Checks the one-token text form of a seal note and the data its tag covers. FormatSealField and
 * ParseSealField must round-trip the oldest and the current version exactly. ParseSealField must
 * reject any field whose version, part count, part length or hex is off. SealAdditionalData must
 * bind version 2's key id, restore record and recovery wrap, while version 1 keeps its shorter
 * layout.
 */
#include "store/seal/seal_note.h"

#include <gtest/gtest.h>

#include <string>

#include "store/base/hex.h"

namespace tresoria {
namespace {

// Fills each part with distinct fixed bytes so that a swapped or shifted part shows: the nonce
// counts up from 0 and the tag from 0xa0. Only version 2 and later get a key id, all 0x5c.
SealNote Note(int version) {
  SealNote note;
  note.version = version;
  for (size_t i = 0; i < note.nonce.size(); ++i) note.nonce[i] = static_cast<unsigned char>(i);
  for (size_t i = 0; i < note.tag.size(); ++i) note.tag[i] = static_cast<unsigned char>(0xa0 + i);
  if (version >= 2) note.keyId.fill(0x5c);
  note.recoveryWrap = "seal2 recovery id=00 nonce=11 key=22";
  return note;
}

TEST(SealNoteTest, EachVersionReadsBackAsWritten) {
  for (int version : {kSealVersionFirst, kSealVersion}) {
    const SealNote note = Note(version);
    const std::string field = FormatSealField(note);
    EXPECT_EQ(field.find(' '), std::string::npos);
    const std::optional<SealNote> back = ParseSealField(field);
    ASSERT_TRUE(back) << field;
    EXPECT_EQ(back->version, version);
    EXPECT_EQ(back->nonce, note.nonce);
    EXPECT_EQ(back->tag, note.tag);
    EXPECT_EQ(back->keyId, note.keyId);
    EXPECT_EQ(back->recoveryWrap, note.recoveryWrap);
    // Formatting the parsed note must give back the identical string, not just equal fields.
    EXPECT_EQ(FormatSealField(*back), field);
  }
  // Pins version 2's layout: the version digit, then nonce, tag, the 16-byte key id and the wrap,
  // each as hex and joined by dots.
  const SealNote v2 = Note(2);
  EXPECT_EQ(FormatSealField(v2), "2." + Hex(v2.nonce.data(), v2.nonce.size()) + "." +
                                     Hex(v2.tag.data(), v2.tag.size()) + "." +
                                     "5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c." + Hex(v2.recoveryWrap));
}

TEST(SealNoteTest, AnythingElseIsNoSeal) {
  const std::string v1 = FormatSealField(Note(1));
  const std::string v2 = FormatSealField(Note(2));
  const std::string wrapHex = Hex(Note(2).recoveryWrap);
  // The wrap-less case cuts the wrap's hex but keeps its dot. The non-hex case overwrites the key
  // id's last digit, which sits two characters before the wrap's hex.
  for (const std::string& field : {
           std::string("3") + v2.substr(1),                        // a later version
           std::string("2") + v1.substr(1),                        // a version-1 body named 2
           std::string("1") + v2.substr(1),                        // a version-2 body named 1
           v2.substr(0, v2.size() - wrapHex.size() - 1) + ".",     // no wrap
           v2 + ".00",                                             // a part too many
           v2.substr(0, 2) + "0" + v2.substr(2),                   // the nonce a digit long
           std::string(v2).replace(v2.find(wrapHex) - 2, 1, "x"),  // the id not hex
           std::string(),
       }) {
    EXPECT_EQ(ParseSealField(field), std::nullopt) << field;
  }
}

TEST(SealNoteTest, TheTagCoversTheVersionTheKeyAndTheRestoreRecord) {
  // Version 1 stays as every seal made so far was tagged.
  SealNote first = Note(1);
  // Version 1's data ignores the restore record, so setting one here must not change it.
  first.restore = "ignored";
  EXPECT_EQ(SealAdditionalData(first), "tresoria sealed 1\n" + first.recoveryWrap);

  SealNote note = Note(2);
  note.restore = "2 mode=0640 uid=1000 gid=1000 atime=1.000000000 mtime=2.000000000";
  const std::string ad = SealAdditionalData(note);
  EXPECT_EQ(ad, "tresoria sealed 2\n" + KeyIdHex(note.keyId) + "\n" + note.restore + "\n" +
                    note.recoveryWrap);
  // A single flipped key-id bit, a widened mode or a longer wrap must each change the data, so a
  // tag made over the old values no longer checks.
  SealNote otherKey = note;
  otherKey.keyId[0] ^= 1;
  SealNote otherMode = note;
  otherMode.restore.replace(otherMode.restore.find("0640"), 4, "04640");  // set-user-ID
  SealNote otherWrap = note;
  otherWrap.recoveryWrap += "0";
  for (const SealNote& changed : {otherKey, otherMode, otherWrap}) {
    EXPECT_NE(SealAdditionalData(changed), ad);
  }
}

}  // namespace
}  // namespace tresoria
