/*
 * Reads, writes, copies and resets the statements that tie an event code to a script name and a
 * target cell. Extract takes one statement per call, picks it by comparing the token type with the
 * numbers cached by GetClassToken, and returns the position after it. The caches are static and
 * shared by all events, and a cache of 0 matches nothing, so GetClassToken has to run before any
 * event is read. Plainly spelled statements are read by fixed token positions; other spellings go
 * to the Extract helpers. WriteProperties leaves out values that equal the defaults set by Reset.
 */
#include "MOSKCommon/Vgk/VGK_Event.h"

#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"

namespace VGK {

std::uint16_t CQ_Event::ClassToken = 0;
std::uint16_t CQ_Event::LaunchToken = 0;
std::uint16_t CQ_Event::EnableToken = 0;
std::uint16_t CQ_Event::EventIDToken = 0;

// These defaults have to agree with the conditions in WriteProperties: a statement left out there
// is only restored on reading if the field already holds the default.
void CQ_Event::Reset() {
  LaunchScript.clear();
  Enabled = 1;
  Code = EventCode{};
  Target = CellAddress{};
  CQ_NamedObject::Reset();
}

void CQ_Event::GetClassToken() {
  std::uint16_t caches[3] = {};
  if (ClassToken != 0) return;
  // The caches come back in the order of EventKeywordSpecs (Launch, Enable, EventID), so the three
  // assignments below depend on that table's order.
  RegisterClassKeywords(*this, ClassToken, EventKeywordSpecs(), caches);
  LaunchToken = caches[0];
  EnableToken = caches[1];
  EventIDToken = caches[2];
}

void CQ_Event::WriteProperties(std::ostream& os, int depth) const {
  if (!LaunchScript.empty()) WriteObjectText(CQ_Identifier("Launch", LaunchScript), os, depth + 1);
  if (Enabled != 1) WriteObjectText(CQ_bool("Enable", Enabled), os, depth + 1);
  if (CellAddressDiffers(Target, CellAddress{})) WriteObjectText(CQ_UID("UID", Target), os, depth + 1);
  // EventID has no condition and is written even when all three parts are 0. Category 4, code 13
  // and state 2 give "EventID(4,13,2);".
  WriteIndent(os, depth + 1);
  os << "EventID(" << FormatInt(Code.Category) << "," << FormatInt(Code.Code) << "," << FormatInt(Code.State)
     << ");\n";
}

namespace {

// A cache of 0 means the keyword is not registered yet; without the first test a token of type 0
// would match it.
bool EventIs(std::uint16_t type, std::uint16_t cache) { return cache != 0 && type == cache; }

// Whether the tokens from p on have exactly these types (all before end).
template <std::size_t N>
bool TypesAre(TokenPos p, TokenPos end, const std::uint16_t (&types)[N]) {
  // Comparing the distance first keeps p[i] below from reading past the end when the statement is
  // cut short.
  if (end - p < static_cast<std::ptrdiff_t>(N)) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (GetTokenType(p[i]) != types[i]) return false;
  }
  return true;
}

// GetTokenInt for the numbers of event statements: runs of up to nine
// digits, by far the most common, are read here without the calls.
int TokenInt(CToken token) {
  const char* s = GetTokenText(token);
  int value = 0;
  for (int i = 0; i < 9; ++i) {
    // Unsigned subtraction turns characters below '0', the terminating null included, into huge
    // values, so one comparison catches every non-digit. For "123" the fourth character is the
    // null and 123 is returned; an empty text, a sign or any other character goes to GetTokenInt,
    // as do nine or more digits.
    const unsigned digit = static_cast<unsigned char>(s[i]) - unsigned{'0'};
    if (digit > 9) return s[i] == '\0' && i > 0 ? value : GetTokenInt(token);
    value = value * 10 + static_cast<int>(digit);
  }
  return GetTokenInt(token);
}

// The statements of an event block in their full form; the common spellings
// are read by CQ_Event::Extract directly, with the same results.
[[gnu::noinline]] TokenPos ExtractLaunch(CQ_Event& event, const TokenVector& tokens, TokenPos current, TokenPos end,
                                         IContext* context) {
  CQ_Identifier p;
  TokenPos q = current + 1;
  TokenPos r = p.Extract(tokens, q, end, context);
  // The value is taken over whatever position Extract returned, unlike in ExtractEventID, which
  // stores nothing on failure.
  event.LaunchScript = p.Value;
  return r;
}

[[gnu::noinline]] TokenPos ExtractEnable(CQ_Event& event, const TokenVector& tokens, TokenPos current, TokenPos end,
                                         IContext* context) {
  CQ_bool p;
  TokenPos q = current + 1;
  TokenPos r = p.Extract(tokens, q, end, context);
  event.Enabled = p.Value;
  return r;
}

[[gnu::noinline]] TokenPos ExtractTarget(CQ_Event& event, const TokenVector& tokens, TokenPos current, TokenPos end,
                                         IContext* context) {
  CQ_UID p;
  TokenPos q = current + 1;
  TokenPos r = p.Extract(tokens, q, end, context);
  event.Target = p.Address;
  return r;
}

[[gnu::noinline]] TokenPos ExtractEventID(CQ_Event& event, const TokenVector& tokens, TokenPos current,
                                          TokenPos end) {
  // The parts are collected here and reach the event only after the closing ";" was found, so a
  // broken statement leaves the old code in place.
  EventCode code;
  TokenPos p = current;
  std::uint8_t* parts[3] = {&code.Category, &code.Code, &code.State};
  bool ok = StepToken(p, end, event) && StepOverToken(kTokLParen, "(", tokens, p, end, event);
  for (int i = 0; ok && i < 3; ++i) {
    if (i > 0) ok = StepOverToken(kTokComma, ",", tokens, p, end, event);
    if (!ok) break;
    // A token that is not an integer leaves its part at 0 but is still stepped over. Only the low
    // 8 bits are kept: 300 becomes 44.
    if (p < end && GetTokenType(*p) == kTokInteger) *parts[i] = static_cast<std::uint8_t>(GetTokenInt(*p) & 0xff);
    ok = StepToken(p, end, event);
  }
  ok = ok && StepOverToken(kTokRParen, ")", tokens, p, end, event) &&
       StepOverToken(kTokSemicolon, ";", tokens, p, end, event);
  if (!ok) return end;
  event.Code = code;
  return p;
}

}  // namespace

TokenPos CQ_Event::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  const std::uint16_t t = GetTokenType(*current);
  if (EventIs(t, LaunchToken)) {
    // Launch( name );
    static constexpr std::uint16_t kPlain[] = {kTokLParen, kTokIdentifier, kTokRParen, kTokSemicolon};
    if (TypesAre(current + 1, end, kPlain)) {
      LaunchScript = GetTokenText(current[2]);
      // Five tokens: keyword, "(", name, ")" and ";".
      return current + 5;
    }
    return ExtractLaunch(*this, tokens, current, end, context);
  }
  if (EventIs(t, EnableToken)) return ExtractEnable(*this, tokens, current, end, context);
  // UID is not among the event's own keywords; its number comes from the property class, which
  // must be registered as well.
  if (EventIs(t, CQ_UID::ClassToken)) {
    // UID( t:c:r ); without signs
    static constexpr std::uint16_t kPlain[] = {kTokLParen, kTokInteger, kTokColon,  kTokInteger,
                                               kTokColon,  kTokInteger, kTokRParen, kTokSemicolon};
    if (TypesAre(current + 1, end, kPlain)) {
      CellAddress a;
      a.Table = TokenInt(current[2]);
      a.Column = TokenInt(current[4]);
      a.Row = TokenInt(current[6]);
      Target = a;
      return current + 9;
    }
    return ExtractTarget(*this, tokens, current, end, context);
  }
  if (EventIs(t, EventIDToken)) {
    // EventID(category, code, state);
    static constexpr std::uint16_t kPlain[] = {kTokLParen, kTokInteger, kTokComma,  kTokInteger,
                                               kTokComma,  kTokInteger, kTokRParen, kTokSemicolon};
    if (TypesAre(current + 1, end, kPlain)) {
      // TypesAre has already checked the whole statement, so nothing can fail between these writes
      // and no temporary is needed.
      Code.Category = static_cast<std::uint8_t>(TokenInt(current[2]) & 0xff);
      Code.Code = static_cast<std::uint8_t>(TokenInt(current[4]) & 0xff);
      Code.State = static_cast<std::uint8_t>(TokenInt(current[6]) & 0xff);
      return current + 9;
    }
    return ExtractEventID(*this, tokens, current, end);
  }
  // Layout tokens: what the fallback below does with them, without its calls.
  if (t == kTokNewline || t == kTokComment) return current + 1;
  return CQ_NamedObject::Extract(tokens, current, end, context);
}

// Matches the whole name exactly and returns true only if it did. An empty oldName matches an
// event without a script.
bool CQ_Event::ReplaceRef(const std::string& oldName, const std::string& newName) {
  if (LaunchScript != oldName) return false;
  LaunchScript = newName;
  return true;
}

CQ_NamedObject* CQ_Event::Assign(const CQ_NamedObject* source) {
  // The cast gives null for a null source or one that is no event; the fields then stay as they
  // are. The base class's Assign is not called here.
  auto* s = dynamic_cast<const CQ_Event*>(source);
  if (s && s != this) {
    LaunchScript = s->LaunchScript;
    Enabled = s->Enabled;
    Code = s->Code;
    Target = s->Target;
  }
  return this;
}

}  // namespace VGK
