#include "FuzzArguments.h"

#include <cstring>
#include <string_view>

namespace fuzz {

namespace {

// Bounds that keep one input's message small: containers within
// containers, the items of an array (past the handlers' own limits), and
// one string's bytes.
constexpr int kMaxDepth = 4;
constexpr int kMaxItems = 300;
constexpr size_t kMaxString = 96;

// What a variant may hold.
constexpr const char* kVariantTypes[] = {
    "s", "i", "u", "b", "d", "x", "o", "as", "ai", "(ii)", "a{sv}", "v", "ay", "g"};
// What a signature argument may be.
constexpr const char* kSignatures[] = {"", "s", "i", "ii", "as", "a{sv}", "(iiay)", "v"};

// The length of the complete type at the start of `signature`, 0 for none.
size_t TypeLength(std::string_view signature)
{
	if (signature.empty())
		return 0;
	char c = signature[0];
	if (c == 'a') {
		size_t element = TypeLength(signature.substr(1));
		return element == 0 ? 0 : element + 1;
	}
	if (c == '(' || c == '{') {
		char close = c == '(' ? ')' : '}';
		size_t at = 1;
		while (at < signature.size() && signature[at] != close) {
			size_t inner = TypeLength(signature.substr(at));
			if (inner == 0)
				return 0;
			at += inner;
		}
		return at < signature.size() ? at + 1 : 0;
	}
	return strchr("ybnqiuxtdsogvh", c) != nullptr ? 1 : 0;
}

// A code point as sd-bus takes it in a string.
bool IsValidCodePoint(uint32_t c)
{
	return c < 0x110000 && (c & 0xfffff800) != 0xd800 && !(c >= 0xfdd0 && c <= 0xfdef) &&
	       (c & 0xfffe) != 0xfffe;
}

// The length of the valid UTF-8 sequence at `at`, 0 for none.
size_t SequenceLength(const std::string& text, size_t at)
{
	auto lead = static_cast<unsigned char>(text[at]);
	if (lead < 0x80)
		return lead == 0 ? 0 : 1;
	size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
	if (length == 0 || lead > 0xf4 || at + length > text.size())
		return 0;
	uint32_t code = lead & (0x7f >> length);
	for (size_t i = 1; i < length; i++) {
		auto next = static_cast<unsigned char>(text[at + i]);
		if ((next & 0xc0) != 0x80)
			return 0;
		code = code << 6 | (next & 0x3f);
	}
	static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
	return code >= kLeast[length] && IsValidCodePoint(code) ? length : 0;
}

int Append(sd_bus_message* message, std::string_view type, FuzzedDataProvider& data, int depth);

int AppendAll(sd_bus_message* message, std::string_view types, FuzzedDataProvider& data, int depth)
{
	while (!types.empty()) {
		size_t length = TypeLength(types);
		if (length == 0)
			return -EINVAL;
		int result = Append(message, types.substr(0, length), data, depth);
		if (result < 0)
			return result;
		types.remove_prefix(length);
	}
	return 0;
}

int AppendContainer(sd_bus_message* message, char kind, std::string_view contents,
    FuzzedDataProvider& data, int depth)
{
	std::string inner(contents);
	int result = sd_bus_message_open_container(message, kind, inner.c_str());
	if (result < 0)
		return result;
	if (kind == 'a') {
		// Arrays within arrays stay short, so that no input grows a message
		// past what a handler's bounds are about.
		int most = depth == 0 ? kMaxItems : 8;
		int count = data.ConsumeIntegralInRange<int>(0, most);
		for (int i = 0; i < count && result >= 0; i++)
			result = Append(message, contents, data, depth + 1);
	} else {
		result = AppendAll(message, contents, data, depth + 1);
	}
	if (result < 0)
		return result;
	return sd_bus_message_close_container(message);
}

int AppendText(sd_bus_message* message, char type, std::string text)
{
	int result = sd_bus_message_append_basic(message, type, text.c_str());
	if (result != -EINVAL)
		return result;
	// Should sd-bus know of a character that the check above lets through,
	// the text goes as ASCII.
	for (char& c : text) {
		if (static_cast<unsigned char>(c) >= 0x80)
			c = '?';
	}
	return sd_bus_message_append_basic(message, type, text.c_str());
}

int Append(sd_bus_message* message, std::string_view type, FuzzedDataProvider& data, int depth)
{
	switch (type[0]) {
		case 'y': {
			uint8_t value = data.ConsumeIntegral<uint8_t>();
			return sd_bus_message_append_basic(message, 'y', &value);
		}
		case 'b': {
			int value = data.ConsumeBool() ? 1 : 0;
			return sd_bus_message_append_basic(message, 'b', &value);
		}
		case 'n':
		case 'q': {
			uint16_t value = data.ConsumeIntegral<uint16_t>();
			return sd_bus_message_append_basic(message, type[0], &value);
		}
		case 'i':
		case 'u': {
			uint32_t value = data.ConsumeIntegral<uint32_t>();
			return sd_bus_message_append_basic(message, type[0], &value);
		}
		case 'x':
		case 't': {
			uint64_t value = data.ConsumeIntegral<uint64_t>();
			return sd_bus_message_append_basic(message, type[0], &value);
		}
		case 'd': {
			// Any bits: infinities and NaNs too.
			uint64_t bits = data.ConsumeIntegral<uint64_t>();
			double value = 0;
			memcpy(&value, &bits, sizeof(value));
			return sd_bus_message_append_basic(message, 'd', &value);
		}
		case 's':
			return AppendText(message, 's', ValidText(data, kMaxString));
		case 'o':
			return sd_bus_message_append_basic(message, 'o', ObjectPath(data, "").c_str());
		case 'g':
			return sd_bus_message_append_basic(message, 'g', data.PickValueInArray(kSignatures));
		case 'v': {
			const char* contents = data.PickValueInArray(kVariantTypes);
			if (depth >= kMaxDepth)
				contents = "i";
			return AppendContainer(message, 'v', contents, data, depth);
		}
		case 'a':
			return AppendContainer(message, 'a', type.substr(1), data, depth);
		case '(':
			return AppendContainer(message, 'r', type.substr(1, type.size() - 2), data, depth);
		case '{':
			return AppendContainer(message, 'e', type.substr(1, type.size() - 2), data, depth);
		default:
			// A descriptor: none are passed.
			return -EINVAL;
	}
}

} // namespace

int AppendArguments(sd_bus_message* message, const char* signature, FuzzedDataProvider& data)
{
	return AppendAll(message, signature != nullptr ? signature : "", data, 0);
}

std::string ValidText(FuzzedDataProvider& data, size_t maxLength)
{
	std::string bytes = data.ConsumeRandomLengthString(maxLength);
	std::string text;
	for (size_t at = 0; at < bytes.size();) {
		size_t length = SequenceLength(bytes, at);
		if (length == 0) {
			text += '?';
			at++;
		} else {
			text.append(bytes, at, length);
			at += length;
		}
	}
	return text;
}

std::string ObjectPath(FuzzedDataProvider& data, const std::string& prefix)
{
	// Each run of letters, digits and '_' an element.
	std::string raw = data.ConsumeRandomLengthString(48);
	std::string path = prefix;
	bool inElement = false;
	for (char c : raw) {
		bool word =
		    (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
		if (word && !inElement)
			path += '/';
		if (word)
			path += c;
		inElement = word;
	}
	// The bus never delivers a message on the path it keeps for itself.
	static constexpr std::string_view kLocal = "/org/freedesktop/DBus/Local";
	if (std::string_view(path).substr(0, kLocal.size()) == kLocal)
		path = "/";
	return path.empty() ? std::string("/") : path;
}

} // namespace fuzz
