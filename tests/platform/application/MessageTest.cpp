/*
 * Checks the typed fields of BMessage and its flattened form. The first test stores values by name
 * and reads them back by name and index, along with the errors for misuse. The others pass bytes
 * from Flatten() to Unflatten(), intact, damaged by hand or mutated at random. Intact bytes must
 * rebuild an equal message, and the cases damaged by hand must leave the target as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include <Message.h>

#include "Seed.h"

TEST(Message, TypedFieldsAddFindCountRemove)
{
	BMessage message('test');
	EXPECT_EQ(message.AddString("class", "BView"), B_OK);
	EXPECT_EQ(message.AddString("class", "LWThing"), B_OK);
	EXPECT_EQ(message.AddInt32("count", -7), B_OK);
	EXPECT_EQ(message.AddBool("on", true), B_OK);
	EXPECT_EQ(message.AddFloat("f", 1.5f), B_OK);
	EXPECT_EQ(message.AddRect("frame", BRect(0, 0, 15, 15)), B_OK);
	EXPECT_EQ(message.AddPoint("where", BPoint(3, 4)), B_OK);
	BMessage inner('innr');
	inner.AddString("s", "deep");
	EXPECT_EQ(message.AddMessage("inner", &inner), B_OK);

	// The first value added fixes the type of a name, so an int32 is refused under a name that
	// holds strings.
	EXPECT_EQ(message.AddInt32("class", 1), B_BAD_TYPE);
	EXPECT_EQ(message.AddString("", "x"), B_BAD_VALUE);

	const char* text = nullptr;
	EXPECT_EQ(message.FindString("class", 1, &text), B_OK);
	EXPECT_STREQ(text, "LWThing");
	// The name holds two values, at 0 and 1, so 2 is the first index past the end. A bad index, an
	// unknown name and a wrong type each give their own error.
	EXPECT_EQ(message.FindString("class", 2, &text), B_BAD_INDEX);
	EXPECT_EQ(message.FindString("missing", &text), B_NAME_NOT_FOUND);
	int32 number = 0;
	EXPECT_EQ(message.FindInt32("class", &number), B_BAD_TYPE);
	EXPECT_EQ(message.FindInt32("count", &number), B_OK);
	EXPECT_EQ(number, -7);
	bool on = false;
	EXPECT_EQ(message.FindBool("on", &on), B_OK);
	EXPECT_TRUE(on);
	BRect frame;
	EXPECT_EQ(message.FindRect("frame", &frame), B_OK);
	EXPECT_EQ(frame, BRect(0, 0, 15, 15));
	BMessage found;
	EXPECT_EQ(message.FindMessage("inner", &found), B_OK);
	EXPECT_EQ(found.what, 'innr');
	EXPECT_STREQ(found.GetString("s", ""), "deep");

	type_code type;
	int32 count;
	EXPECT_EQ(message.GetInfo("class", &type, &count), B_OK);
	EXPECT_EQ(type, static_cast<type_code>(B_STRING_TYPE));
	EXPECT_EQ(count, 2);
	// The names are class, count, on, f, frame, where and inner. The two strings under class count
	// as one name, and the refused adds left none behind.
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 7);
	EXPECT_EQ(message.RemoveData("class", 0), B_OK);
	// Removing index 0 moves the later value down, so the former second string is now the first.
	EXPECT_STREQ(message.GetString("class", ""), "LWThing");
	EXPECT_EQ(message.RemoveName("count"), B_OK);
	EXPECT_FALSE(message.HasInt32("count"));
}

TEST(Message, FlattensAndComesBackIdentical)
{
	BMessage message('arch');
	message.AddString("class", "BView");
	message.AddString("add_on", "application/x-vnd.test");
	message.AddInt32("flags", 0x20000000);
	message.AddRect("_frame", BRect(1, 2, 3, 4));
	BMessage inner('in');
	inner.AddInt32("n", 42);
	message.AddMessage("child", &inner);

	std::string flat = message.Flatten();
	EXPECT_EQ(message.FlattenedSize(), static_cast<ssize_t>(flat.size()));
	BMessage copy;
	ASSERT_EQ(copy.Unflatten(flat.data(), static_cast<ssize_t>(flat.size())), B_OK);
	EXPECT_EQ(copy.what, message.what);
	EXPECT_EQ(copy.Flatten(), flat);
	BMessage child;
	ASSERT_EQ(copy.FindMessage("child", &child), B_OK);
	EXPECT_EQ(child.GetInt32("n", 0), 42);
}

TEST(Message, UnflattenRefusesBadBytesAndKeepsWhatItHad)
{
	BMessage good('good');
	good.AddString("name", "value");
	good.AddInt32("n", 1);
	const std::string flat = good.Flatten();

	std::string deep;
	{
		BMessage nested('n');
		// Each pass wraps the message so far in a new one, which ends with kMaxNesting + 2
		// messages nested below the outermost, past the limit.
		for (int i = 0; i < BMessage::kMaxNesting + 2; i++) {
			BMessage outer('n');
			outer.AddMessage("m", &nested);
			nested = outer;
		}
		deep = nested.Flatten();
	}
	// The first eight bytes stay and the field count after them becomes 0x7fffffff, low byte
	// first. The input ends there, so no field can follow.
	std::string hugeCount = flat.substr(0, 8) + std::string("\xff\xff\xff\x7f", 4);
	std::string badSize = flat;
	badSize[8 + 4 + 1 + 4 + 4 + 4] = '\x7f'; // first value's size, high byte

	struct Case {
		const char* what;
		std::string bytes;
	};
	const Case cases[] = {
	    {"empty", ""},
	    {"magic only", flat.substr(0, 4)},
	    {"truncated", flat.substr(0, flat.size() - 1)},
	    {"trailing byte", flat + "x"},
	    {"wrong magic", "XXXX" + flat.substr(4)},
	    {"field count beyond the input", hugeCount},
	    {"value size beyond the input", badSize},
	    {"nested too deep", deep},
	    {"garbage", std::string(64, '\xee')},
	};
	for (const Case& c : cases) {
		// Every case gets a fresh target with its own code and field, so a partly applied read
		// would show as a changed 'keep' or a lost 5.
		BMessage target('keep');
		target.AddInt32("mine", 5);
		EXPECT_NE(target.Unflatten(c.bytes.data(), static_cast<ssize_t>(c.bytes.size())), B_OK)
		    << c.what;
		EXPECT_EQ(target.what, 'keep') << c.what;
		EXPECT_EQ(target.GetInt32("mine", 0), 5) << c.what;
	}
}

// A short, seeded mutation run: any damage to a valid message either comes
// back as an error or as a message that flattens again to the same bytes.
TEST(Message, MutatedBytesNeverCrash)
{
	BMessage base('fuzz');
	base.AddString("class", "BView");
	base.AddRect("frame", BRect(0, 0, 15, 15));
	BMessage inner('in');
	inner.AddBool("b", true);
	base.AddMessage("inner", &inner);
	const std::string flat = base.Flatten();
	const uint64 seed = testsupport::RandomSeed(20261222);
	SCOPED_TRACE(testsupport::SeedNote(seed));
	// The generator yields a fixed sequence for a seed, so within one build the same seed repeats
	// the same edits. The cast keeps the low 32 bits.
	std::mt19937 random(static_cast<uint32>(seed));
	for (int round = 0; round < 20000; round++) {
		std::string bytes = flat;
		int edits = 1 + static_cast<int>(random() % 4);
		for (int e = 0; e < edits; e++) {
			switch (random() % 3) {
				case 0:
					bytes[random() % bytes.size()] = static_cast<char>(random());
					break;
				case 1:
					// The new size lies between 0 and the present size, so this cuts the tail or,
					// at the top value, changes nothing.
					bytes.resize(random() % (bytes.size() + 1));
					break;
				default:
					bytes.insert(random() % (bytes.size() + 1), 1, static_cast<char>(random()));
			}
			// Another edit could take a remainder by bytes.size(), which would divide by zero on
			// an empty string.
			if (bytes.empty())
				break;
		}
		BMessage message;
		if (message.Unflatten(bytes.data(), static_cast<ssize_t>(bytes.size())) == B_OK) {
			// Equality shows that Unflatten() accepted no byte that it then dropped or rewrote,
			// since such a byte would not come back the same.
			ASSERT_EQ(message.Flatten(), bytes) << "round " << round;
		}
	}
}
