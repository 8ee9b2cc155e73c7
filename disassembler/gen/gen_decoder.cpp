// Build-time generator of the decoder: expands the shape rules of the decode table into its
// entries and writes the nest of byte tests that forms the body of disassemble0, a sample image
// and, for the tests, the expanded table.
//
// usage: gen_decoder <rules> <findif-out> <sample-image-out> <table-out>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

[[noreturn]] void fail(const std::string& msg) {
    std::cerr << "gen_decoder: " << msg << "\n";
    std::exit(1);
}

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

std::string hex(const Bytes& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X", b);
        out += (out.empty() ? "" : " ") + std::string(h);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The rules as read from the file.

enum class Kind { reg, mem, placeholder };

struct Member {
    std::string name;
    int number = 0;       // register number; for a memory form, mod * 64 + rm
    Bytes after;          // memory form: SIB byte and displacement
    int placeholder = 0;  // 0 for "0x12", 1 for "0x1234"
};

struct OperandClass {
    std::string name;
    Kind kind = Kind::reg;
    std::vector<Member> members;
};

struct Operand {
    const OperandClass* cls = nullptr;
    std::vector<const Member*> members;  // one for a literal member, else the whole class
    bool literal = false;
    bool shown = true;
};

struct Place {  // what fills a ModRM field: an operand (0-based) or a fixed digit
    bool present = false;
    int operand = -1;
    int digit = 0;
};

struct OpcodeByte {
    int base = 0;
    int register_times = 0;  // +r adds 1 x the register number, +8r adds 8 x
};

struct Rule {
    int line = 0;
    std::string family;
    std::string mnemonic;
    std::vector<Operand> operands;
    Bytes prefix;
    std::vector<OpcodeByte> opcode;
    Place reg, rm;
    std::vector<std::string> fields;
    bool only = false;
    std::vector<std::string> listed;  // members named by "only" or "except"
};

struct Entry {
    Bytes pattern;
    std::string text;
    const Rule* rule;
    std::vector<std::string> fields;
};

struct Rules {
    std::string file;
    std::map<std::string, OperandClass> classes;
    std::map<std::string, const OperandClass*> member_class;
    std::map<std::string, std::array<Bytes, 2>> fields;  // by placeholder: 0x12, 0x1234
    std::vector<Rule> rules;
};

class Reader {
public:
    Reader(const std::string& path, Rules& out) : path_(path), out_(out) {}

    void read() {
        std::ifstream in(path_);
        if (!in) fail("cannot open rules file " + path_);
        out_.file = path_.substr(path_.find_last_of('/') + 1);
        std::string family;
        std::vector<std::pair<std::string, std::pair<int, int>>> each;
        std::string text;
        for (line_ = 1; std::getline(in, text); ++line_) {
            text = trim(text.substr(0, text.find('#')));
            if (text.empty()) continue;
            std::vector<std::string> w = words(text);
            if (w[0] == "class") read_class(w);
            else if (w[0] == "memory") read_memory(w);
            else if (w[0] == "field") read_field(text);
            else if (w[0] == "family" && w.size() == 2) { family = w[1]; each.clear(); }
            else if (w[0] == "each") each = read_each(w);
            else if (text.find('|') != std::string::npos) {
                if (family.empty()) error("a shape row before the first family line");
                read_rows(text, family, each);
            } else
                error("unknown line");
        }
    }

private:
    [[noreturn]] void error(const std::string& msg) const {
        fail(out_.file + ":" + std::to_string(line_) + ": " + msg);
    }

    int parse_hex(const std::string& s) const {
        if (s.empty() || s.size() > 2 || s.find_first_not_of("0123456789ABCDEF") != std::string::npos)
            error("'" + s + "' is not a byte in upper-case hexadecimal");
        return std::stoi(s, nullptr, 16);
    }

    // Register numbers and group digits go into a 3-bit ModRM field.
    int parse_digit(const std::string& s, const std::string& what) const {
        if (s.size() != 1 || s[0] < '0' || s[0] > '7') error("'" + s + "' is not " + what + " from 0 to 7");
        return s[0] - '0';
    }

    Bytes parse_bytes(const std::vector<std::string>& w, size_t from) const {
        Bytes out;
        for (size_t i = from; i < w.size(); ++i) out.push_back(static_cast<unsigned char>(parse_hex(w[i])));
        return out;
    }

    OperandClass& new_class(const std::string& name, Kind kind) {
        auto [it, fresh] = out_.classes.emplace(name, OperandClass{name, kind, {}});
        if (!fresh && it->second.kind != kind) error("class " + name + " mixes members of two kinds");
        return it->second;
    }

    void add_member(OperandClass& cls, Member m) {
        if (!out_.member_class.emplace(m.name, &cls).second) error("member " + m.name + " is named twice");
        cls.members.push_back(std::move(m));
    }

    void read_class(const std::vector<std::string>& w) {
        if (w.size() < 3) error("expected 'class <name> <members>'");
        bool registers = w[2].find('=') != std::string::npos;
        OperandClass& cls = new_class(w[1], registers ? Kind::reg : Kind::placeholder);
        for (size_t i = 2; i < w.size(); ++i) {
            Member m;
            auto eq = w[i].find('=');
            if (registers != (eq != std::string::npos)) error("give every member of " + w[1] + " a number, or none");
            if (registers) {
                m.name = w[i].substr(0, eq);
                m.number = parse_digit(w[i].substr(eq + 1), "a register number of " + m.name);
            } else {
                m.name = w[i];
                if (m.name == "0x12") m.placeholder = 0;
                else if (m.name == "0x1234") m.placeholder = 1;
                else error("a class without numbers holds only the placeholders 0x12 and 0x1234");
            }
            add_member(cls, m);
        }
    }

    void read_memory(const std::vector<std::string>& w) {
        if (w.size() < 5 || w[3].size() != 2 || w[4].size() != 3 ||
            w[3].find_first_not_of("01") != std::string::npos || w[4].find_first_not_of("01") != std::string::npos)
            error("expected 'memory <class> <form> <mod bits> <rm bits> <bytes after>'");
        OperandClass& cls = new_class(w[1], Kind::mem);
        Member m;
        m.name = w[2];
        m.number = std::stoi(w[3], nullptr, 2) * 64 + std::stoi(w[4], nullptr, 2);
        m.after = parse_bytes(w, 5);
        add_member(cls, m);
    }

    void read_field(const std::string& text) {
        auto bar = text.find('|');
        std::vector<std::string> left = words(text.substr(0, bar));
        if (bar == std::string::npos || left.size() < 3) error("expected 'field <name> <bytes of 0x12> | <bytes of 0x1234>'");
        Bytes small = parse_bytes(left, 2);
        Bytes large = parse_bytes(words(text.substr(bar + 1)), 0);
        if (small.size() != large.size()) error("both placeholders of field " + left[1] + " need the same width");
        out_.fields[left[1]] = {small, large};
    }

    std::vector<std::pair<std::string, std::pair<int, int>>> read_each(const std::vector<std::string>& w) {
        std::vector<std::pair<std::string, std::pair<int, int>>> each;
        for (size_t i = 1; i < w.size(); ++i) {
            auto eq = w[i].find('='), slash = w[i].find('/');
            if (eq == std::string::npos || slash == std::string::npos || slash < eq)
                error("expected 'each <mnemonic>=<opcode base>/<group digit> ...'");
            std::string mnemonic = w[i].substr(0, eq);
            each.push_back({mnemonic, {parse_hex(w[i].substr(eq + 1, slash - eq - 1)),
                                       parse_digit(w[i].substr(slash + 1), "a group digit of " + mnemonic)}});
        }
        return each;
    }

    Operand parse_operand(std::string token) const {
        Operand op;
        if (token.size() > 2 && token.front() == '{' && token.back() == '}') {
            op.shown = false;
            token = token.substr(1, token.size() - 2);
        }
        auto cls = out_.classes.find(token);
        if (cls != out_.classes.end()) {
            op.cls = &cls->second;
            for (const Member& m : cls->second.members) op.members.push_back(&m);
            return op;
        }
        auto owner = out_.member_class.find(token);
        if (owner == out_.member_class.end()) error("unknown operand '" + token + "'");
        op.cls = owner->second;
        op.literal = true;
        for (const Member& m : op.cls->members)
            if (m.name == token) op.members.push_back(&m);
        return op;
    }

    Place parse_place(const std::string& cell, size_t operands, int digit) const {
        Place p;
        if (cell.empty()) return p;
        p.present = true;
        if (cell == "/D") {
            if (digit < 0) error("/D outside a family with group digits");
            p.digit = digit;
        } else if (cell.size() == 2 && cell[0] == '/' && cell[1] >= '0' && cell[1] <= '7')
            p.digit = cell[1] - '0';
        else if ((cell == "1" || cell == "2") && static_cast<size_t>(cell[0] - '0') <= operands)
            p.operand = cell[0] - '1';
        else
            error("a ModRM field is 1, 2 (an operand) or /0 to /7, /D (a digit), not '" + cell + "'");
        return p;
    }

    std::vector<OpcodeByte> parse_opcode(const std::string& cell, int base) const {
        std::vector<OpcodeByte> out;
        for (const std::string& token : words(cell)) {
            OpcodeByte b;
            auto plus = token.find('+');
            std::string head = token.substr(0, plus);
            if (head == "B") {
                if (base < 0) error("B outside a family with opcode bases");
                b.base = base;
            } else
                b.base = parse_hex(head);
            if (plus != std::string::npos) {
                std::string add = token.substr(plus + 1);
                if (add == "r") b.register_times = 1;
                else if (add == "8r") b.register_times = 8;
                else if (add.size() == 1 && add[0] >= '1' && add[0] <= '7') b.base += add[0] - '0';
                else error("an opcode byte adds r, 8r or a digit, not '" + add + "'");
            }
            if (b.base > 0xFF) error("opcode byte above FF");
            out.push_back(b);
        }
        if (out.empty()) error("a shape row needs an opcode");
        return out;
    }

    void read_rows(const std::string& text, const std::string& family,
                   const std::vector<std::pair<std::string, std::pair<int, int>>>& each) {
        std::vector<std::string> cells;
        std::istringstream in(text);
        for (std::string cell; std::getline(in, cell, '|');) cells.push_back(trim(cell));
        if (text.back() == '|') cells.push_back("");
        if (cells.size() != 7) error("a shape row has 7 cells: shape | prefix | opcode | reg | rm | fields | members");
        std::vector<std::string> shape = words(cells[0]);
        if (shape.empty() || shape.size() > 2) error("a shape is a mnemonic and its operands");
        std::vector<std::pair<std::string, std::pair<int, int>>> mnemonics = {{shape[0], {-1, -1}}};
        if (shape[0] == "*") {
            if (each.empty()) error("'*' without an 'each' line in this family");
            mnemonics = each;
        }
        for (const auto& [mnemonic, numbers] : mnemonics) {
            Rule r;
            r.line = line_;
            r.family = family;
            r.mnemonic = mnemonic;
            if (shape.size() == 2) {
                std::istringstream ops(shape[1]);
                for (std::string op; std::getline(ops, op, ',');) r.operands.push_back(parse_operand(op));
            }
            r.prefix = parse_bytes(words(cells[1]), 0);
            r.opcode = parse_opcode(cells[2], numbers.first);
            r.reg = parse_place(cells[3], r.operands.size(), numbers.second);
            r.rm = parse_place(cells[4], r.operands.size(), numbers.second);
            r.fields = words(cells[5]);
            std::vector<std::string> members = words(cells[6]);
            if (!members.empty()) {
                if (members[0] != "only" && members[0] != "except") error("members start with 'only' or 'except'");
                r.only = members[0] == "only";
                r.listed.assign(members.begin() + 1, members.end());
                for (const std::string& m : r.listed)
                    if (!out_.member_class.count(m)) error("unknown member '" + m + "'");
            }
            check(r);
            out_.rules.push_back(std::move(r));
        }
    }

    void check(const Rule& r) const {
        if (r.reg.present != r.rm.present) error("a ModRM byte needs both its reg and its rm field");
        if (r.reg.operand >= 0 && r.operands[static_cast<size_t>(r.reg.operand)].cls->kind != Kind::reg)
            error("the reg field holds a register");
        if (r.rm.operand >= 0 && r.operands[static_cast<size_t>(r.rm.operand)].cls->kind == Kind::placeholder)
            error("the rm field holds a register or a memory operand");
        size_t placeholders = 0;
        for (const Operand& op : r.operands) placeholders += op.cls->kind == Kind::placeholder;
        if (placeholders != r.fields.size()) error("each placeholder operand needs one immediate field");
        for (const std::string& f : r.fields)
            if (!out_.fields.count(f)) error("unknown field '" + f + "'");
    }

    std::string path_;
    Rules& out_;
    int line_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Expansion of the rules into entries.

bool admitted(const Rule& r, const std::vector<const Member*>& combo) {
    for (size_t i = 0; i < combo.size(); ++i) {
        if (r.operands[i].literal) continue;  // a literal member is its own choice
        const auto& members = r.operands[i].cls->members;
        bool class_listed = false, member_listed = false;
        for (const std::string& name : r.listed) {
            bool in_class = std::any_of(members.begin(), members.end(), [&](const Member& m) { return m.name == name; });
            class_listed |= in_class;
            member_listed |= name == combo[i]->name;
        }
        if (class_listed && member_listed != r.only) return false;
    }
    return true;
}

Entry encode(const Rules& rules, const Rule& r, const std::vector<const Member*>& combo) {
    Entry e{r.prefix, r.mnemonic, &r, r.fields};
    int register_number = -1;
    for (size_t i = 0; i < combo.size() && register_number < 0; ++i)
        if (r.operands[i].cls->kind == Kind::reg && !r.operands[i].literal) register_number = combo[i]->number;
    for (const OpcodeByte& b : r.opcode) {
        if (b.register_times && register_number < 0)
            fail(rules.file + ":" + std::to_string(r.line) + ": +r needs a register class operand");
        int value = b.base + b.register_times * std::max(register_number, 0);
        if (value > 0xFF) fail(rules.file + ":" + std::to_string(r.line) + ": opcode byte above FF");
        e.pattern.push_back(static_cast<unsigned char>(value));
    }
    if (r.reg.present) {
        int reg = r.reg.operand >= 0 ? combo[static_cast<size_t>(r.reg.operand)]->number : r.reg.digit;
        const Member* rm = r.rm.operand >= 0 ? combo[static_cast<size_t>(r.rm.operand)] : nullptr;
        if (!rm) fail(rules.file + ":" + std::to_string(r.line) + ": the rm field names an operand");
        bool memory = r.operands[static_cast<size_t>(r.rm.operand)].cls->kind == Kind::mem;
        int mod_rm = memory ? rm->number : 0xC0 + rm->number;
        e.pattern.push_back(static_cast<unsigned char>(mod_rm + 8 * reg));
        e.pattern.insert(e.pattern.end(), rm->after.begin(), rm->after.end());
    }
    size_t field = 0;
    std::string shown;
    for (size_t i = 0; i < combo.size(); ++i) {
        if (r.operands[i].cls->kind == Kind::placeholder) {
            const Bytes& bytes = rules.fields.at(r.fields[field++])[combo[i]->placeholder];
            e.pattern.insert(e.pattern.end(), bytes.begin(), bytes.end());
        }
        if (r.operands[i].shown) shown += (shown.empty() ? "" : ",") + combo[i]->name;
    }
    if (!shown.empty()) e.text += " " + shown;
    if (e.pattern.size() > 7)
        fail(rules.file + ":" + std::to_string(r.line) + ": '" + e.text + "' is longer than 7 bytes");
    return e;
}

std::vector<Entry> expand(const Rules& rules) {
    std::vector<Entry> entries;
    for (const Rule& r : rules.rules) {
        // Combinations in class order, the first operand varying slowest.
        std::vector<size_t> index(r.operands.size(), 0);
        for (;;) {
            std::vector<const Member*> combo;
            for (size_t i = 0; i < index.size(); ++i) combo.push_back(r.operands[i].members[index[i]]);
            if (admitted(r, combo)) entries.push_back(encode(rules, r, combo));
            size_t i = index.size();
            while (i > 0 && ++index[i - 1] == r.operands[i - 1].members.size()) index[--i] = 0;
            if (i == 0) break;
        }
    }
    return entries;
}

// ---------------------------------------------------------------------------------------------
// The tree of byte tests, with the table's invariants.

struct Node {
    const Entry* leaf = nullptr;
    std::map<unsigned char, std::unique_ptr<Node>> chain;
};

std::string describe(const Rules& rules, const Entry& e) {
    return "'" + e.text + "' (" + hex(e.pattern) + ", " + rules.file + ":" + std::to_string(e.rule->line) + ")";
}

const Entry* any_leaf(const Node& node) {
    return node.leaf ? node.leaf : any_leaf(*node.chain.begin()->second);
}

// Inserts an entry, refusing a pattern that repeats or is a prefix of another.
void insert(const Rules& rules, Node& root, const Entry& e) {
    Node* node = &root;
    for (unsigned char b : e.pattern) {
        if (node->leaf) fail(describe(rules, *node->leaf) + " is a prefix of " + describe(rules, e));
        auto& child = node->chain[b];
        if (!child) child = std::make_unique<Node>();
        node = child.get();
    }
    if (node->leaf) fail(describe(rules, *node->leaf) + " and " + describe(rules, e) + " share one pattern");
    if (!node->chain.empty()) fail(describe(rules, e) + " is a prefix of " + describe(rules, *any_leaf(*node)));
    node->leaf = &e;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The chains at positions below this one become functions of their own; deeper chains nest
// inside them. One function for the whole nest takes minutes to compile under the sanitizers.
constexpr int function_depth = 3;

std::string chain_name(const Bytes& prefix) {
    std::string name = "chain";
    char h[4];
    for (unsigned char b : prefix) { std::snprintf(h, sizeof h, "_%02X", b); name += h; }
    return name;
}

// Writes the tests of one chain in ascending byte order. Each chain reads its byte once; a
// chain that runs out falls back to the tests after its inner test, which cannot match.
void write_chain(std::ostream& out, std::vector<std::string>& functions, const Node& node, Bytes& prefix) {
    int k = static_cast<int>(prefix.size());
    std::string indent(static_cast<size_t>(std::max(k - function_depth + 2, 1)) * 2, ' ');
    out << indent << "const unsigned char b" << k << " = code[" << k << "];\n";
    for (const auto& [value, child] : node.chain) {
        char test[64];
        std::snprintf(test, sizeof test, "if (b%d == 0x%02X) { ++n;", k, value);
        prefix.push_back(value);
        if (child->leaf)
            out << indent << test << " return " << quoted(child->leaf->text) << "; }\n";
        else if (k + 1 < function_depth) {
            std::string name = chain_name(prefix);
            out << indent << test << " if (const char* text = " << name << "(code, n)) return text; }\n";
            std::ostringstream body;
            write_chain(body, functions, *child, prefix);
            functions.push_back(name + "(const unsigned char* code, std::size_t& n) {\n" + body.str());
        } else {
            out << indent << test << "\n";
            write_chain(out, functions, *child, prefix);
            out << indent << "}\n";
        }
        prefix.pop_back();
    }
}

// The nest as a local class of disassemble0: a function per chain near the root, each giving the
// matched text or null, with n counting the matched bytes.
void write_findif(std::ostream& out, const Node& root) {
    std::vector<std::string> functions;
    Bytes prefix;
    std::ostringstream body;
    write_chain(body, functions, root, prefix);
    functions.push_back(chain_name(prefix) + "(const unsigned char* code, std::size_t& n) {\n" + body.str());
    out << "struct findif_walk {\n";
    for (auto f = functions.rbegin(); f != functions.rend(); ++f)
        out << "static const char* " << *f << "  return nullptr;\n}\n";
    out << "};\nif (const char* text = findif_walk::" << chain_name(prefix) << "(code, n)) return text;\n";
}

// ---------------------------------------------------------------------------------------------
// Test data and the sample image.

void write_table(std::ostream& out, const std::vector<Entry>& entries) {
    out << "struct decode_entry { const char* pattern; const char* text; const char* family; const char* fields; };\n"
        << "static const decode_entry decode_table[] = {\n";
    for (const Entry& e : entries) {
        std::string fields;
        for (const std::string& f : e.fields) fields += (fields.empty() ? "" : " ") + f;
        out << "  {\"" << hex(e.pattern) << "\", " << quoted(e.text) << ", \"" << e.rule->family << "\", \"" << fields
            << "\"},\n";
    }
    out << "};\n";
}

const Entry& find_text(const std::vector<Entry>& entries, const std::string& text) {
    for (const Entry& e : entries)
        if (e.text == text) return e;
    fail("the sample image needs the entry '" + text + "'");
}

// A run of functions, one per mnemonic in table order, each framed by push bp / mov bp,sp and
// leave / ret, repeated until the image is full. "0x1234" operands hold small even numbers, like
// the offsets of local variables.
void write_sample(std::ostream& out, const std::vector<Entry>& entries, size_t size) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<const Entry*>> by_mnemonic;
    for (const Entry& e : entries) {
        std::string mnemonic = e.text.substr(0, e.text.find(' '));
        if (!by_mnemonic.count(mnemonic)) order.push_back(mnemonic);
        by_mnemonic[mnemonic].push_back(&e);
    }
    const Entry* prologue[] = {&find_text(entries, "push bp"), &find_text(entries, "mov bp,sp")};
    const Entry* epilogue[] = {&find_text(entries, "leave"), &find_text(entries, "ret")};
    const Entry& filler = find_text(entries, "nop");
    size_t prologue_size = prologue[0]->pattern.size() + prologue[1]->pattern.size();
    size_t epilogue_size = epilogue[0]->pattern.size() + epilogue[1]->pattern.size();

    Bytes image;
    auto fits = [&](const Entry& e) {
        size_t operand = e.text.find("0x1234") != std::string::npos ? 4 : 0;
        return image.size() + e.pattern.size() + operand + epilogue_size <= size;
    };
    unsigned operands = 0;
    auto put = [&](const Entry& e) {
        image.insert(image.end(), e.pattern.begin(), e.pattern.end());
        if (e.text.find("0x1234") == std::string::npos) return;
        unsigned value = 2 + 2 * (operands++ % 64);
        for (int i = 0; i < 4; ++i) image.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    for (bool full = false; !full;) {
        for (const std::string& mnemonic : order) {
            if (image.size() + prologue_size + epilogue_size > size) { full = true; break; }
            for (const Entry* e : prologue) put(*e);
            for (const Entry* e : by_mnemonic[mnemonic]) {
                if (!fits(*e)) { full = true; break; }
                put(*e);
            }
            if (full) break;
            for (const Entry* e : epilogue) put(*e);
        }
    }
    while (image.size() + epilogue_size < size) put(filler);
    for (const Entry* e : epilogue) put(*e);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

// Writes each output under a temporary name and renames them once all are whole, so that a refusal
// or a failed write leaves no partial output and the outputs of an earlier run as they were.
// A temporary's name is the generator's own: a regular file there is emptied and written, and removed
// on failure; only what it cannot open for writing (a directory, say) stays. A rename that fails after
// others succeeded leaves those outputs new and the rest as they were; the next run writes them again.
void write_outputs(const std::vector<std::pair<std::string, std::string>>& outputs) {
    std::vector<std::string> temporaries;
    auto give_up = [&](const std::string& msg, int reason) {
        for (const std::string& t : temporaries) std::remove(t.c_str());
        fail(reason != 0 ? msg + ": " + std::strerror(reason) : msg);
    };
    for (const auto& [path, bytes] : outputs) {
        const std::string temporary = path + ".tmp";
        errno = 0;
        std::ofstream out(temporary, std::ios::binary);
        if (out) temporaries.push_back(temporary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // The stream keeps no reason; errno is the failed open's or write's, as a failed stream makes
        // no further calls.
        const int reason = errno;
        if (!out) give_up("cannot write " + temporary, reason);
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (std::rename(temporaries[i].c_str(), outputs[i].first.c_str()) != 0) {
            const int reason = errno;
            give_up("cannot rename " + temporaries[i] + " to " + outputs[i].first, reason);
        }
    }
}

int generate(int argc, char** argv) {
    if (argc != 5) fail("usage: gen_decoder <rules> <findif-out> <sample-image-out> <table-out>");
    Rules rules;
    Reader(argv[1], rules).read();
    std::vector<Entry> entries = expand(rules);
    Node root;
    for (const Entry& e : entries) insert(rules, root, e);

    // Every output is made in memory first: the sample image can still refuse the table.
    std::string stamp = "// Generated by gen_decoder from " + rules.file + "; do not edit.\n";
    std::ostringstream findif, sample, table;
    findif << stamp;
    write_findif(findif, root);
    write_sample(sample, entries, 69886);
    table << stamp << "// The expanded decode table, for the tests.\n";
    write_table(table, entries);
    write_outputs({{argv[2], findif.str()}, {argv[3], sample.str()}, {argv[4], table.str()}});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return generate(argc, argv);
    } catch (const std::exception& e) {
        fail(std::string("unexpected error: ") + e.what());
    } catch (...) {
        fail("unexpected error");
    }
}
