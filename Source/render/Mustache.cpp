#include "render/Mustache.h"

#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "host/Text.h"

namespace mstch = kainjow::mustache;

namespace {

constexpr int kMaxPartialDepth = 16;

// One piece of a template: literal text without line ends, one line end, or one tag.
struct TToken {
  enum TKind { tkText, tkLineEnd, tkTag };
  TToken(TKind aKind, std::string aRaw) : Kind(aKind), Raw(std::move(aRaw)) {}

  TKind Kind;
  std::string Raw;   // as written, delimiters included
  char Sigil = 0;    // tags: '#', '^', '/', '>', '!', '=', '&' (also triple braces), 0 for a plain value
  std::string Name;  // tags: the trimmed name after the sigil
};

void AddText(std::vector<TToken>& aTokens, std::string_view aText) {
  size_t start = 0;
  while (start < aText.size()) {
    size_t lf = aText.find('\n', start);
    if (lf == std::string_view::npos) {
      aTokens.emplace_back(TToken::tkText, std::string(aText.substr(start)));
      return;
    }
    size_t textEnd = (lf > start && aText[lf - 1] == '\r') ? lf - 1 : lf;
    if (textEnd > start) aTokens.emplace_back(TToken::tkText, std::string(aText.substr(start, textEnd - start)));
    aTokens.emplace_back(TToken::tkLineEnd, std::string(aText.substr(textEnd, lf + 1 - textEnd)));
    start = lf + 1;
  }
}

// "=<% %>=" gives the new delimiters; the engine has already checked the form.
void SetDelimiters(const std::string& aContents, std::string& aOpen, std::string& aClose) {
  std::string inner(Trim(std::string_view(aContents).substr(1, aContents.size() - 2)));
  size_t space = inner.find_first_of(" \t");
  if (space == std::string::npos) throw std::runtime_error("Invalid set delimiter tag");
  aOpen = inner.substr(0, space);
  aClose = Trim(std::string_view(inner).substr(space));
}

// Splits a template the way the engine reads it: tags start at the open delimiter; with the
// default delimiters a third brace makes an unescaped value closed by three braces.
std::vector<TToken> Tokenize(const std::string& aTemplate) {
  std::vector<TToken> tokens;
  std::string open = "{{", close = "}}";
  size_t pos = 0;
  while (pos < aTemplate.size()) {
    size_t tagStart = aTemplate.find(open, pos);
    const size_t textLength = tagStart == std::string::npos ? std::string::npos : tagStart - pos;
    AddText(tokens, std::string_view(aTemplate).substr(pos, textLength));
    if (tagStart == std::string::npos) break;
    size_t contentStart = tagStart + open.size();
    bool triple = open == "{{" && close == "}}" && contentStart < aTemplate.size() && aTemplate[contentStart] == '{';
    const std::string closing = triple ? "}}}" : close;
    if (triple) ++contentStart;
    size_t tagEnd = aTemplate.find(closing, contentStart);
    if (tagEnd == std::string::npos) throw std::runtime_error("Unclosed tag at " + std::to_string(tagStart));
    std::string contents(Trim(std::string_view(aTemplate).substr(contentStart, tagEnd - contentStart)));
    TToken tag(TToken::tkTag, aTemplate.substr(tagStart, tagEnd + closing.size() - tagStart));
    if (triple) {
      tag.Sigil = '&';
      tag.Name = contents;
    } else if (!contents.empty() && std::string_view("#^/>!=&").find(contents[0]) != std::string_view::npos) {
      tag.Sigil = contents[0];
      tag.Name = Trim(std::string_view(contents).substr(1));
      if (tag.Sigil == '=') SetDelimiters(contents, open, close);
    } else {
      tag.Name = contents;
    }
    tokens.push_back(std::move(tag));
    pos = tagEnd + closing.size();
  }
  return tokens;
}

bool CanStandAlone(const TToken& aToken) {
  return aToken.Kind == TToken::tkTag && std::string_view("#^/>!=").find(aToken.Sigil) != std::string_view::npos;
}

bool IsBlank(const TToken& aToken) {
  return aToken.Kind == TToken::tkText && aToken.Raw.find_first_not_of(" \t") == std::string::npos;
}

// Every line of a partial gets the indentation of its standalone tag, except after a final line end.
std::string Indent(const std::string& aText, const std::string& aIndent) {
  if (aIndent.empty() || aText.empty()) return aText;
  std::string result = aIndent;
  for (size_t i = 0; i < aText.size(); ++i) {
    result += aText[i];
    if (aText[i] == '\n' && i + 1 < aText.size()) result += aIndent;
  }
  return result;
}

// Rewrites a template for the engine: standalone lines removed, partials inlined, and every piece
// of literal text moved into a numbered value, so the engine sees nothing but tags with the
// default delimiters. It then has no line ends to judge and no text that could run into a tag.
class TNormaliser {
 public:
  TNormaliser(const TMustache::TPartials& aPartials, mstch::data& aTexts) : fPartials(aPartials), fTexts(aTexts) {}

  std::string Run(const std::string& aTemplate) {
    Add(aTemplate, 0);
    FlushText();
    return std::move(fOut);
  }

 private:
  const TMustache::TPartials& fPartials;
  mstch::data& fTexts;
  std::string fOut;
  std::string fText;  // literal text not yet written as a value
  int fTextCount = 0;

  void Add(const std::string& aTemplate, int aDepth) {
    const std::vector<TToken> tokens = Tokenize(aTemplate);
    size_t lineStart = 0;
    while (lineStart < tokens.size()) {
      size_t lineEnd = lineStart;  // one past the line's last token, its line end included
      while (lineEnd < tokens.size() && tokens[lineEnd++].Kind != TToken::tkLineEnd) {
      }
      AddLine(tokens, lineStart, lineEnd, aDepth);
      lineStart = lineEnd;
    }
  }

  // The line's only tag, when everything else on the line is blank and the tag may stand alone.
  static size_t StandaloneTag(const std::vector<TToken>& aTokens, size_t aBegin, size_t aEnd) {
    size_t tag = aEnd;
    for (size_t i = aBegin; i < aEnd; ++i) {
      const TToken& token = aTokens[i];
      if (token.Kind == TToken::tkLineEnd || IsBlank(token)) continue;
      if (!CanStandAlone(token) || tag != aEnd) return aEnd;
      tag = i;
    }
    return tag;
  }

  void AddLine(const std::vector<TToken>& aTokens, size_t aBegin, size_t aEnd, int aDepth) {
    size_t standalone = StandaloneTag(aTokens, aBegin, aEnd);
    if (standalone != aEnd) {
      std::string indent;
      for (size_t i = aBegin; i < standalone; ++i) indent += aTokens[i].Raw;
      AddTag(aTokens[standalone], indent, aDepth);
      return;
    }
    for (size_t i = aBegin; i < aEnd; ++i) {
      if (aTokens[i].Kind == TToken::tkTag) {
        AddTag(aTokens[i], "", aDepth);
      } else {
        fText += aTokens[i].Raw;
      }
    }
  }

  void AddTag(const TToken& aTag, const std::string& aIndent, int aDepth) {
    if (aTag.Sigil == '!' || aTag.Sigil == '=') return;
    if (aTag.Sigil == '>') {
      auto partial = fPartials.find(aTag.Name);
      if (partial == fPartials.end()) return;
      if (aDepth >= kMaxPartialDepth) throw std::runtime_error("Partials nested too deeply: \"" + aTag.Name + "\"");
      Add(Indent(partial->second, aIndent), aDepth + 1);
      return;
    }
    if (aTag.Name.empty()) return;  // names nothing, renders nothing
    if (aTag.Name.find_first_of("{}") != std::string::npos)
      throw std::runtime_error("Unsupported tag name \"" + aTag.Name + "\"");
    FlushText();
    fOut += "{{";
    if (aTag.Sigil) fOut += aTag.Sigil;
    fOut += aTag.Name + "}}";
  }

  void FlushText() {
    if (fText.empty()) return;
    const std::string name = TMustache::kTextNamePrefix + std::to_string(fTextCount++);
    fTexts.set(name, fText);
    fOut += "{{&" + name + "}}";
    fText.clear();
  }
};

}  // namespace

TMustache::TMustache(const std::string& aTemplate, const TPartials& aPartials) {
  // The engine's own parse of the text as written gives its error messages.
  mstch::mustache check(aTemplate);
  if (!check.is_valid()) throw std::runtime_error(check.error_message());
  // The leading mark keeps the engine from ever taking the output for a blank line; Render drops it.
  fEngine = std::make_unique<mstch::mustache>("|" + TNormaliser(aPartials, fTexts).Run(aTemplate));
  if (!fEngine->is_valid()) throw std::runtime_error(fEngine->error_message());
  fEngine->set_custom_escape(&TMustache::Escape);
}

TMustache::~TMustache() = default;

std::string TMustache::Render(const mstch::data& aData) const {
  mstch::context<std::string> context(&fTexts);
  context.push(&aData);
  // The engine's render is not const, but it only walks the parsed tree; it writes its error
  // message only for lambdas and partials, and the normalised template holds no partials.
  std::string result = fEngine->render(context);
  if (!fEngine->is_valid()) throw std::runtime_error(fEngine->error_message());
  return result.substr(1);
}

std::string TMustache::Escape(const std::string& aText) {
  std::string result;
  result.reserve(aText.size() + aText.size() / 8);
  for (char c : aText) {
    switch (c) {
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '"': result += "&quot;"; break;
      default: result += c;
    }
  }
  return result;
}
