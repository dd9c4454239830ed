/*
 * Builds the built-in model's reply from the conversation alone and cuts it into word-sized pieces
 * for streaming. demo_reply takes the last user message, checks it for the /bench, /fail and /cut
 * commands, and otherwise asks normal_reply for a short reading of that message. normal_reply
 * counts words, picks up to three of the longest distinct non-filler words and says whether the
 * message ends in a question. The same messages and model name always produce the same reply.
 */
#include "demo_model.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace orvell::server {

std::int64_t estimate_tokens(const std::string& text)
{
    std::size_t chars = utf8_length(text);
    // Rounds up: 5 characters give (5 + 3) / 4 = 2 tokens, 1 character gives 1, and empty text
    // gives 0.
    return chars == 0 ? 0 : static_cast<std::int64_t>((chars + 3) / 4);
}

static bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Each piece is a word plus the blanks after it, so joining the pieces restores the text exactly;
// "hi  there\n" gives "hi  " and "there\n", and leading blanks form a piece of their own.
std::vector<std::string> split_words(const std::string& text)
{
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        while (i < text.size() && !is_blank(text[i]))
            ++i;
        while (i < text.size() && is_blank(text[i]))
            ++i;
        pieces.push_back(text.substr(start, i - start));
    }
    return pieces;
}

static std::string strip_punctuation(const std::string& word)
{
    std::size_t b = 0, e = word.size();
    // Only leading and trailing marks are removed, so "don't." becomes "don't".
    auto punct = [](char c) { return c == '.' || c == ',' || c == '!' || c == '?' || c == ';' || c == ':' || c == '"' || c == '\'' || c == '(' || c == ')'; };
    while (b < e && punct(word[b]))
        ++b;
    while (e > b && punct(word[e - 1]))
        --e;
    return word.substr(b, e - b);
}

// Expects a lowercased word; normal_reply drops words under four characters before asking, so
// short fillers need no entry.
static bool is_filler(const std::string& lower_word)
{
    static const std::set<std::string> words { "about", "after", "also", "been", "could", "does", "from", "have",
        "here", "into", "just", "like", "more", "much", "please", "should", "some", "than", "that", "their", "them",
        "then", "there", "these", "they", "this", "what", "when", "where", "which", "while", "will", "with", "would",
        "your" };
    return words.contains(lower_word);
}

static std::string join_quoted(const std::vector<std::string>& words)
{
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Three words give "a", "b" and "c"; two give "a" and "b"; one gives just "a".
        if (i > 0)
            out += i + 1 == words.size() ? " and " : ", ";
        out += "\"" + words[i] + "\"";
    }
    return out;
}

static std::string normal_reply(const Json& messages, const std::string& last_user, const std::string& model_name)
{
    std::string text = trim(last_user);
    std::vector<std::string> words;
    for (auto& piece : split_words(text)) {
        std::string w = strip_punctuation(trim(piece));
        // Pieces made only of punctuation become empty here and are not counted as words.
        if (!w.empty())
            words.push_back(w);
    }
    // The current message is counted too, so the first message of a conversation gives 1.
    std::size_t user_turns = 0;
    for (const auto& m : messages)
        if (m.value("role", "") == "user")
            ++user_turns;

    // the longest distinct words carry the message; ties keep their order of appearance
    std::vector<std::string> key_words;
    {
        std::vector<std::pair<std::size_t, std::size_t>> ranked;
        std::set<std::string> seen;
        for (std::size_t i = 0; i < words.size(); ++i) {
            std::string lower = to_lower_ascii(words[i]);
            // seen holds the lowercased form, so "Model" and "model" count once and the first
            // occurrence is kept; length is in code points, so accented letters count as one each.
            if (utf8_length(lower) < 4 || is_filler(lower) || !seen.insert(lower).second)
                continue;
            ranked.emplace_back(utf8_length(words[i]), i);
        }
        // For "banana apple cherry grape kiwi", the stable sort gives banana, cherry, apple,
        // grape, kiwi; keeping three and sorting by position gives banana, apple, cherry.
        std::stable_sort(ranked.begin(), ranked.end(), [](auto a, auto b) { return a.first > b.first; });
        ranked.resize(std::min<std::size_t>(ranked.size(), 3));
        std::sort(ranked.begin(), ranked.end(), [](auto a, auto b) { return a.second < b.second; });
        for (auto& r : ranked)
            key_words.push_back(words[r.second]);
    }

    // The ellipsis is added only when the quote is shorter in bytes than the message, that is when
    // the prefix cut something off.
    std::string quote = utf8_prefix(text, 160);
    if (quote.size() < text.size())
        quote += "...";
    // Only the last character of the trimmed message decides, so "why? thanks" counts as a
    // statement.
    bool question = !text.empty() && text.back() == '?';

    std::string reply = "You wrote: \"" + quote + "\"\n\n";
    reply += "Here is how I read it: your message has " + std::to_string(words.size())
        + (words.size() == 1 ? " word" : " words");
    reply += question ? " and ends with a question, so you are asking for an answer rather than making a remark."
                      : " and reads as a statement or an instruction rather than a question.";
    if (!key_words.empty())
        reply += " The words that carry it are " + join_quoted(key_words) + ".";
    reply += user_turns <= 1 ? " It opens our conversation."
                             : " It is message " + std::to_string(user_turns) + " of yours in this conversation.";
    reply += "\n\nI am the built-in demo model standing in for " + model_name
        + ": I answer from the conversation alone and contact no provider.";
    return reply;
}

DemoReply demo_reply(const Json& messages, const std::string& model_name)
{
    // Messages without string content are skipped; with no user message at all last_user stays
    // empty.
    std::string last_user;
    for (const auto& m : messages)
        if (m.value("role", "") == "user" && m.contains("content") && m["content"].is_string())
            last_user = m["content"].get<std::string>();
    std::string command = trim(last_user);

    DemoReply reply;
    // The command needs the space after "/bench"; rfind at position 0 is a prefix test.
    if (command.rfind("/bench ", 0) == 0) {
        std::size_t n = 0;
        auto digits = trim(command.substr(7));
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // The whole remainder must be digits that fit in size_t; "/bench 12x", a sign or an
        // overflow falls through to the normal reply.
        if (ec == std::errc() && ptr == digits.data() + digits.size()) {
            // Capped at 100,000 pieces; "/bench 3" yields "w1 ", "w2 " and "w3 ".
            n = std::min<std::size_t>(n, 100'000);
            reply.pieces.reserve(n);
            for (std::size_t i = 0; i < n; ++i)
                reply.pieces.push_back("w" + std::to_string(i + 1) + " ");
            return reply;
        }
    }
    // /fail and /cut produce the same text as a normal reply; only the ending differs.
    reply.pieces = split_words(normal_reply(messages, last_user, model_name));
    if (command == "/fail") {
        reply.ending = DemoReply::Ending::Error;
        // At most three pieces go out before the ending, fewer when the reply is shorter.
        reply.pieces_before_end = std::min<std::size_t>(3, reply.pieces.size());
        reply.error = "The demo model failed in the middle of the reply";
    } else if (command == "/cut") {
        reply.ending = DemoReply::Ending::Cut;
        reply.pieces_before_end = std::min<std::size_t>(3, reply.pieces.size());
    }
    return reply;
}

}
