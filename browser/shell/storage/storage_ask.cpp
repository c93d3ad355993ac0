// Ask over reading: an extractive answer to a plain-words question from the
// indexed page texts and the highlights. Terms from the question, full-text
// search for pages and highlights, sentences scored by term rarity, closeness,
// adjacent term pairs, title, recency and brevity, then up to four passages
// chosen with a penalty for repeating a page.
#include <algorithm>
#include <array>
#include <cmath>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "search_text.h"
#include "storage_internal.h"

namespace browser_lib::storage {

using sqlite::Stmt;

namespace ask_over_detail {

// One page found by the search. The members are filled by position from the SELECT in ask_over, so
// the two orders must match.
struct Row {
  std::string url;
  std::string title;
  std::string body;
  std::string snip;
  std::optional<std::string> favicon;
  std::int64_t visited_at = 0;
};

// One highlight found by the search, filled by position in search_highlights.
struct HRow {
  std::string url;
  std::string title;
  std::string text;
  std::optional<std::string> favicon;
  std::int64_t created_at = 0;
};

// A passage that may become an answer: one sentence of a page, or the whole text of a highlight.
struct Cand {
  std::string text;
  std::string url;
  std::string title;
  // The sentence after this one on the page, kept so that extend can join it; highlights have
  // none.
  std::optional<std::string> next;
  double score = 0;
  // The summed weights of the terms found, without the bonuses in score. choose compares this with
  // its threshold, so a recent or short passage cannot get in on bonuses alone.
  double weight = 0;
};

}  // namespace ask_over_detail

namespace {

using ask_over_detail::Cand;
using ask_over_detail::HRow;
using ask_over_detail::Row;

constexpr double TITLE_FACTOR = 0.6;
constexpr double RECENCY_FACTOR = 0.4;
constexpr double THRESHOLD_FACTOR = 0.2;
constexpr double CLOSENESS = 60;
constexpr double BREVITY = 40;
constexpr double HIGHLIGHT_BONUS = 2.5;
constexpr double PHRASE_FACTOR = 0.5;
constexpr double REPEAT_PENALTY = 0.75;
constexpr std::size_t MOST_ANSWERS = 4;
constexpr std::size_t SHORTEST_SENTENCE = 21;  // bytes after trimming
constexpr std::size_t SOURCE_SNIPPET_CHARS = 240;

// Compared after lower-casing, so new entries must be lower case. A question typed as "what's" is
// split at the apostrophe, while "whats" stays whole and needs its own entry.
constexpr std::array<std::string_view, 71> STOP_WORDS = {
    "the",   "a",     "an",    "and",   "or",   "but",   "of",    "to",    "in",     "on",    "for",   "with",
    "at",    "by",    "from",  "up",    "about", "into", "over",  "after", "is",     "are",   "was",   "were",
    "be",    "been",  "being", "do",    "does", "did",   "have",  "has",   "had",    "i",     "you",   "he",
    "she",   "it",    "we",    "they",  "what", "which", "who",   "when",  "where",  "why",   "how",   "my",
    "your",  "this",  "that",  "these", "those", "as",   "if",    "so",    "than",   "then",  "there", "here",
    "can",   "will",  "would", "should", "could", "me",  "tell",  "show",  "find",   "get",   "whats"};

// Written without the final period, because period_continues strips it before the lookup; inner
// periods stay, as in "e.g".
constexpr std::array<std::string_view, 22> ABBREVIATIONS = {
    "mr", "ms", "dr", "sr", "jr", "st", "vs", "no", "al", "co", "mrs", "etc", "e.g", "i.e", "fig", "vol", "inc", "ltd",
    "u.s", "u.k", "prof", "approx"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

std::vector<std::string> question_terms(std::string_view question) {
  std::vector<std::string> terms;
  for (std::string_view piece : search_text::alnum_pieces(question)) {
    // The size is in bytes, so a lone ASCII letter or digit is dropped while a single letter that
    // takes two or more bytes is kept.
    if (piece.size() < 2) continue;
    std::string term = search_text::lower(piece);
    if (!listed(STOP_WORDS, term)) terms.push_back(std::move(term));
  }
  return terms;
}

bool is_white_space_at(std::string_view text, std::size_t pos) {
  return core_base::is_white_space(core_base::decode_utf8_at(text, pos));
}

// The last white-space-separated word of `text`, found from its end.
std::string_view last_word(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Steps back from the last byte over UTF-8 continuation bytes, those of the form 10xxxxxx, to
    // the start of the character, going no further than four bytes.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    if (is_white_space_at(text, start)) break;
    end = start;
  }
  return text.substr(end);
}

bool all_ascii_digits(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the period that ends `buffer` ends no sentence: after an
// abbreviation or a number.
bool period_continues(std::string_view buffer) {
  while (!buffer.empty() && buffer.back() == '.') buffer.remove_suffix(1);
  const std::string word = search_text::lower(last_word(buffer));
  return listed(ABBREVIATIONS, word) || all_ascii_digits(word);
}

}  // namespace

// Splits at . ! or ? and collects text in a buffer. An end that is turned down leaves the buffer
// as it is, so the text runs on into the next sentence. "Yes. It rises overnight in the fridge."
// stays one sentence because "Yes." is shorter than 21 bytes.
std::vector<std::string> ask_sentences(std::string_view body) {
  std::vector<std::string> sentences;
  std::string buffer;
  std::size_t pos = 0;
  while (pos < body.size()) {
    const std::size_t at = pos;
    const char32_t cp = core_base::decode_utf8_at(body, pos);
    buffer.append(body.substr(at, pos - at));
    if (cp != '.' && cp != '!' && cp != '?') continue;
    // An end mark counts before white space or at the end of the body. This keeps "3.14" whole and
    // lets "?!" end the sentence at its last mark.
    if (pos < body.size() && !is_white_space_at(body, pos)) continue;
    if (cp == '.' && period_continues(buffer)) continue;
    const std::string_view trimmed = core_base::trim_white_space(buffer);
    if (trimmed.size() < SHORTEST_SENTENCE) continue;
    sentences.emplace_back(trimmed);
    // The trimmed view points into the buffer, so it has to be copied into the list before this
    // clear.
    buffer.clear();
  }
  const std::string_view rest = core_base::trim_white_space(buffer);
  // Text after the last end mark still counts if it is long enough; a shorter tail is dropped.
  if (rest.size() >= SHORTEST_SENTENCE) sentences.emplace_back(rest);
  return sentences;
}

double phrase_bonus(std::string_view lowered, const std::vector<std::string>& terms,
                    const std::vector<double>& weights) {
  if (terms.size() < 2) return 0;
  const auto words = search_text::alnum_pieces(lowered);
  if (words.size() < 2) return 0;
  double sum = 0;
  for (std::size_t j = 0; j + 1 < terms.size(); ++j) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      if (words[i].find(terms[j]) != std::string_view::npos &&
          words[i + 1].find(terms[j + 1]) != std::string_view::npos) {
        sum += std::min(weights[j], weights[j + 1]);
        // A pair counts once, however often the sentence repeats it.
        break;
      }
    }
  }
  return PHRASE_FACTOR * sum;
}

namespace {

struct TermMatch {
  double weight = 0;     // the sum of the weights of the terms found
  double closeness = 0;  // how near the terms' first occurrences lie
  bool any = false;
};

// Expects text already lower-cased, and weights[j] belonging to terms[j]. Positions are byte
// offsets of the first occurrence.
TermMatch match_terms(std::string_view lowered, const std::vector<std::string>& terms,
                      const std::vector<double>& weights) {
  TermMatch m;
  std::size_t k = 0, lo = 0, hi = 0;
  for (std::size_t j = 0; j < terms.size(); ++j) {
    const std::size_t at = lowered.find(terms[j]);
    if (at == std::string_view::npos) continue;
    m.weight += weights[j];
    lo = k == 0 ? at : std::min(lo, at);
    hi = k == 0 ? at : std::max(hi, at);
    ++k;
  }
  m.any = k > 0;
  // Closeness nears k - 1 as the terms draw together. Three terms at 10, 30 and 70 span 60 bytes
  // and give 2 * 60 / (60 + 60) = 1. A single term has no distance to measure and keeps 0.
  if (k > 1) m.closeness = static_cast<double>(k - 1) * CLOSENESS / (static_cast<double>(hi - lo) + CLOSENESS);
  return m;
}

// The caller prepares and binds the statement. An error while stepping ends the list with the rows
// read so far, and a row with an unexpected column type is skipped, so one bad row does not cost
// the whole answer.
std::vector<Row> search_pages(Stmt& stmt) {
  std::vector<Row> rows;
  for (;;) {
    auto more = stmt.step();
    if (!more || !*more) return rows;
    sqlite::Row r(stmt);
    auto row = r.finish(Row{r.text(0), r.text(1), r.text(2), r.text(3), r.optional_text(4), r.integer(5)});
    if (row) rows.push_back(std::move(*row));
  }
}

// Highlights are an addition to the pages: if the search fails, the list is empty and the answer
// rests on the pages. The best six by full-text rank are used.
std::vector<HRow> search_highlights(sqlite::Db& db, const std::string& expression) {
  std::vector<HRow> rows;
  auto stmt = Stmt::prepare(db,
                            "SELECT url, title, text, favicon, created_at FROM highlight_text "
                            "WHERE highlight_text MATCH ?1 ORDER BY rank LIMIT 6");
  if (!stmt) return rows;
  stmt->bind(1, expression);
  if (!stmt->bind_status()) return rows;
  for (;;) {
    auto more = stmt->step();
    if (!more || !*more) return rows;
    sqlite::Row r(*stmt);
    auto row = r.finish(HRow{r.text(0), r.text(1), r.text(2), r.optional_text(3), r.integer(4)});
    if (row) rows.push_back(std::move(*row));
  }
}

// Rare terms weigh more: among 8 pages, a term found in one body gets ln(8/1 + 1), about 2.20, and
// one found in all of them ln(8/8 + 1), about 0.69. The lower bounds of 1 keep the formula defined
// when there are no pages or no body contains the term.
std::vector<double> term_weights(const std::vector<Row>& pages, const std::vector<std::string>& terms) {
  std::vector<std::string> bodies;
  for (const Row& page : pages) bodies.push_back(search_text::lower(page.body));
  const double n = static_cast<double>(std::max<std::size_t>(pages.size(), 1));
  std::vector<double> weights;
  for (const std::string& term : terms) {
    const auto d = std::count_if(bodies.begin(), bodies.end(),
                                 [&](const std::string& body) { return body.find(term) != std::string::npos; });
    weights.push_back(std::log(n / static_cast<double>(std::max<std::ptrdiff_t>(d, 1)) + 1));
  }
  return weights;
}

// Holds references, so the term and weight lists must outlive it. They run in parallel, index by
// index.
struct Scoring {
  const std::vector<std::string>& terms;
  const std::vector<double>& weights;
};

// Turns each sentence with at least one term into a candidate. The title and recency scores are
// the same for the whole page and are worked out once by the caller.
void page_candidates(const Row& page, double title_score, double recency, const Scoring& sc, std::vector<Cand>& out) {
  const std::vector<std::string> sentences = ask_sentences(page.body);
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const std::string lowered = search_text::lower(sentences[i]);
    const TermMatch m = match_terms(lowered, sc.terms, sc.weights);
    if (!m.any) continue;
    const double chars = static_cast<double>(core_base::utf8_length(sentences[i]));
    // Sentences of up to 40 characters get the full 1; at 80 characters it is 40 / 80 = 0.5.
    const double brevity = BREVITY / std::max(chars, BREVITY);
    const double score =
        brevity + (m.closeness + m.weight) + title_score + recency + phrase_bonus(lowered, sc.terms, sc.weights);
    std::optional<std::string> next;
    if (i + 1 < sentences.size()) next = sentences[i + 1];
    out.push_back(Cand{sentences[i], page.url, page.title, std::move(next), score, m.weight});
  }
}

void all_page_candidates(const std::vector<Row>& pages, const Scoring& sc, std::vector<Cand>& out) {
  // The search for the oldest and newest visit starts from pages[0], so an empty list must leave
  // here.
  if (pages.empty()) return;
  std::int64_t oldest = pages[0].visited_at, newest = pages[0].visited_at;
  for (const Row& p : pages) oldest = std::min(oldest, p.visited_at), newest = std::max(newest, p.visited_at);
  for (const Row& page : pages) {
    const std::string title = search_text::lower(page.title);
    double title_sum = 0;
    for (std::size_t j = 0; j < sc.terms.size(); ++j)
      if (title.find(sc.terms[j]) != std::string::npos) title_sum += sc.weights[j];
    // Scales visits between the oldest and newest page found: with times 100 and 200, a page from
    // 150 gets 0.4 * 50 / 100 = 0.2. Equal times give 0 and avoid a division by zero.
    const double recency = newest == oldest ? 0
                                            : RECENCY_FACTOR * static_cast<double>(page.visited_at - oldest) /
                                                  static_cast<double>(newest - oldest);
    page_candidates(page, TITLE_FACTOR * title_sum, recency, sc, out);
  }
}

// The highlight is scored whole, with a fixed bonus in place of the brevity, title and recency
// parts.
void highlight_candidate(const HRow& h, const Scoring& sc, std::vector<Cand>& out) {
  const std::string lowered = search_text::lower(h.text);
  const TermMatch m = match_terms(lowered, sc.terms, sc.weights);
  if (!m.any) return;
  const double score = (m.closeness + m.weight + HIGHLIGHT_BONUS) + phrase_bonus(lowered, sc.terms, sc.weights);
  out.push_back(Cand{h.text, h.url, h.title, std::nullopt, score, m.weight});
}

bool listed_text(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool contains(const std::string& text, const std::string& term) { return text.find(term) != std::string::npos; }

// The chosen passage, joined with its next sentence when that adds a missing
// term; every candidate with the next sentence's text then leaves the pool.
std::string extend(const Cand& chosen, const std::vector<std::string>& terms, std::vector<Cand>& pool) {
  // With no following sentence there is nothing to join, and the pool is left alone.
  if (!chosen.next) return chosen.text;
  const std::string text = search_text::lower(chosen.text);
  const std::string next = search_text::lower(*chosen.next);
  for (const std::string& term : terms) {
    // One term that is new in the next sentence is enough. If it adds none, the passage stays as
    // it is and the next sentence stays in the pool.
    if (!contains(next, term) || contains(text, term)) continue;
    std::string joined(core_base::trim_white_space_end(chosen.text));
    joined += ' ';
    joined += core_base::trim_white_space(*chosen.next);
    // The joined sentence is already part of this answer, so copies of it must not be chosen again
    // by themselves.
    std::erase_if(pool, [&](const Cand& c) { return c.text == *chosen.next; });
    return joined;
  }
  return chosen.text;
}

// Picks answers one at a time and scores the pool afresh each round, because the repeat penalty
// depends on what has been chosen. The pool should come sorted by score, so that ties go to the
// earlier candidate.
std::vector<AskAnswer> choose(std::vector<Cand> pool, const std::vector<std::string>& terms, double threshold) {
  std::vector<AskAnswer> answers;
  std::vector<std::string> chosen_texts;
  while (!pool.empty() && answers.size() < MOST_ANSWERS) {
    std::optional<std::size_t> best;
    double best_score = 0;
    for (std::size_t i = 0; i < pool.size(); ++i) {
      const Cand& c = pool[i];
      double adjusted = c.score;
      // The first answer is free of the threshold, so a question with any candidate gets an
      // answer. Later ones must carry enough term weight and not repeat a chosen text.
      if (!answers.empty()) {
        if (c.weight < threshold || listed_text(chosen_texts, c.text)) continue;
        const auto repeats = std::count_if(answers.begin(), answers.end(),
                                           [&](const AskAnswer& a) { return a.url == c.url; });
        // With two answers already taken from the same address, a candidate loses 2 * 0.75 = 1.5,
        // which lets other pages through.
        adjusted -= REPEAT_PENALTY * static_cast<double>(repeats);
      }
      if (!best || adjusted > best_score) best = i, best_score = adjusted;
    }
    // Candidates may remain that all fail the threshold or repeat a text; the list then ends with
    // fewer answers.
    if (!best) break;
    Cand chosen = std::move(pool[*best]);
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(*best));
    // The passage's own text is recorded before extend may lengthen it, since the candidates it is
    // compared with hold unjoined text.
    chosen_texts.push_back(chosen.text);
    std::string text = extend(chosen, terms, pool);
    answers.push_back(AskAnswer{std::move(text), std::move(chosen.url), std::move(chosen.title)});
  }
  return answers;
}

}  // namespace

// Takes no lock, so the caller must hold one for db. Failures do not surface as errors: if the
// page search cannot be prepared or bound, the result holds the terms without sources or answers.
AskResult ask_over(sqlite::Db& db, std::string_view question) {
  AskResult result;
  result.terms = question_terms(question);
  if (result.terms.empty()) return result;
  std::string expression;
  // The terms rye and bread become "rye" OR "bread". The quotes make full-text search read them as
  // plain strings, not as operators; the terms were split at characters other than letters and
  // digits, so they hold no quote themselves.
  for (const std::string& term : result.terms) expression += (expression.empty() ? "\"" : " OR \"") + term + "\"";

  // The left join keeps pages without a history_meta row, whose favicon is then empty. The snippet
  // holds at most 16 tokens from column 2, counted from 0.
  auto stmt = Stmt::prepare(db,
                            "SELECT p.url, p.title, p.body, snippet(page_text, 2, '\u2039', '\u203a', '\u2026', 16) "
                            "AS snip, m.favicon, p.visited_at FROM page_text p "
                            "LEFT JOIN history_meta m ON m.url = p.url WHERE page_text MATCH ?1 ORDER BY rank LIMIT 8");
  if (!stmt) return result;
  stmt->bind(1, expression);
  if (!stmt->bind_status()) return result;
  const std::vector<Row> pages = search_pages(*stmt);
  // Weights come from the page bodies alone and are used for the highlights too, which keeps both
  // kinds of candidate on one scale.
  const std::vector<double> weights = term_weights(pages, result.terms);
  const Scoring sc{result.terms, weights};
  double weight_sum = 0;
  for (double w : weights) weight_sum += w;

  for (const Row& p : pages) result.sources.push_back(AskSource{p.url, p.title, p.snip, p.favicon, p.visited_at, false});
  std::vector<Cand> candidates;
  all_page_candidates(pages, sc, candidates);
  for (const HRow& h : search_highlights(db, expression)) {
    // A found highlight is listed as a source even if it yields no candidate. Its text is cut by
    // characters, so the snippet never ends inside one.
    result.sources.push_back(AskSource{h.url, h.title, std::string(search_text::cut_chars(h.text, SOURCE_SNIPPET_CHARS)),
                                       h.favicon, h.created_at, true});
    highlight_candidate(h, sc, candidates);
  }
  // The stable sort keeps equal scores in the order they were added: pages before highlights, and
  // better search rank first.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Cand& a, const Cand& b) { return a.score > b.score; });
  // The threshold is a fifth of all term weights: if they sum to 5, later answers need terms worth
  // at least 1.
  result.answer = choose(std::move(candidates), result.terms, THRESHOLD_FACTOR * weight_sum);
  return result;
}

// The lock covers the searches and the scoring, so other users of the storage lock wait until the
// answer is complete.
AskResult ask_reading(Storage& db, std::string_view question) {
  auto lock = db.lock();
  return ask_over(lock.db(), question);
}

}  // namespace browser_lib::storage
