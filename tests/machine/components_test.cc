/*
 * Checks how an object is made from a class id and handed out as a requested interface. A test
 * registers a factory with a ScopedComFactory, asks CreateComObject for the object, and then looks
 * at the value or the exception's message. The registrations are state shared by the whole
 * program, so each one is tied to a scope and the tests rely on its end to undo it. A counter
 * owned by the test shows when an object was destroyed.
 */
#include "machine/components.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/exceptions.h"
#include "store/directory_store.h"
#include "store/shared_file_service.h"
#include "testkit/message_of.h"

namespace {

using base::EOleSysError;
using machine::CreateComObject;
using machine::ScopedComFactory;
using os::ComObject;
using testkit::MessageOf;

constexpr char kTestClassId[] = "{5E7A0001-0000-4000-8000-000000000001}";

class IValue : public virtual ComObject {
 public:
  static constexpr char kInterfaceId[] = "{5E7A0002-0000-4000-8000-000000000002}";
  virtual int Value() const = 0;
};

// Counted does not derive from this, so asking a Counted for it has to fail. Its id is what the
// failure message names, not the class id.
class IOther : public virtual ComObject {
 public:
  static constexpr char kInterfaceId[] = "{5E7A0003-0000-4000-8000-000000000003}";
};

// Offers IValue only, and counts its destruction so a test can see that it was released.
class Counted : public IValue {
 public:
  Counted(int value, int* destroyed) : value_(value), destroyed_(destroyed) {}
  ~Counted() override { ++*destroyed_; }
  int Value() const override { return value_; }

 private:
  int value_;
  int* destroyed_;
};

// Captures by copy, so the factory can run after this function has returned. The counter is
// captured as a pointer and has to outlive the objects made.
machine::ComFactory MakesCounted(int value, int* destroyed) {
  return [=] { return std::make_unique<Counted>(value, destroyed); };
}

TEST(CreateComObject, GivesTheInterfaceAndReleasesTheObjectWithIt) {
  int destroyed = 0;
  ScopedComFactory factory(kTestClassId, MakesCounted(7, &destroyed));
  {
    std::unique_ptr<IValue> object = CreateComObject<IValue>(kTestClassId);
    EXPECT_EQ(object->Value(), 7);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(CreateComObject, RefusesAClassThatIsNotRegistered) {
  EXPECT_EQ(MessageOf<EOleSysError>([] { CreateComObject(kTestClassId); }),
            std::string("Class not registered (") + kTestClassId + ")");
  // An empty factory unregisters even a built-in class.
  ScopedComFactory none(store::kSharedFileServiceClassId, nullptr);
  EXPECT_EQ(MessageOf<EOleSysError>([] {
              CreateComObject<store::ISharedFileService>(store::kSharedFileServiceClassId);
            }),
            "Class not registered ({DC5952E6-07FA-4675-B8B4-0400A1EC1F26})");
}

TEST(CreateComObject, ReleasesAnObjectThatLacksTheInterface) {
  int destroyed = 0;
  ScopedComFactory factory(kTestClassId, MakesCounted(7, &destroyed));
  EXPECT_EQ(MessageOf<EOleSysError>([] { CreateComObject<IOther>(kTestClassId); }),
            std::string("No such interface supported (") + IOther::kInterfaceId + ")");
  // The factory did run: the object existed before the interface was found missing, and the failed
  // request must not leak it.
  EXPECT_EQ(destroyed, 1);
}

TEST(CreateComObject, RefusesAFactoryThatMakesNoObject) {
  // A registered factory that returns null is a different case from a null factory, which counts
  // as no registration and gives the other message.
  ScopedComFactory factory(kTestClassId, [] { return std::unique_ptr<ComObject>(); });
  EXPECT_EQ(MessageOf<EOleSysError>([] { CreateComObject(kTestClassId); }),
            std::string("Class factory made no object (") + kTestClassId + ")");
}

TEST(CreateComObject, PassesAFactorysExceptionThrough) {
  // The return type is spelled out because a body that only throws would otherwise make the lambda
  // return void.
  ScopedComFactory factory(kTestClassId, []() -> std::unique_ptr<ComObject> {
    throw base::EInOutError("Cannot open \"x\": No such file or directory", 2);
  });
  EXPECT_EQ(MessageOf<base::EInOutError>([] { CreateComObject<IValue>(kTestClassId); }),
            "Cannot open \"x\": No such file or directory");
}

TEST(ScopedComFactory, RestoresThePreviousFactoryWhenNested) {
  int destroyed = 0;
  // Looks the class up at the time of the call, so the same lambda gives 2, 1 or an exception
  // depending on the scope it is called in. The temporary object lives until Value() has returned.
  auto value = [] { return CreateComObject<IValue>(kTestClassId)->Value(); };
  {
    ScopedComFactory outer(kTestClassId, MakesCounted(1, &destroyed));
    {
      ScopedComFactory inner(kTestClassId, MakesCounted(2, &destroyed));
      EXPECT_EQ(value(), 2);
      {
        // The null factory hides both outer registrations instead of falling back to one of them.
        ScopedComFactory none(kTestClassId, nullptr);
        EXPECT_EQ(MessageOf<EOleSysError>(value),
                  std::string("Class not registered (") + kTestClassId + ")");
      }
      EXPECT_EQ(value(), 2);
    }
    EXPECT_EQ(value(), 1);
  }
  EXPECT_EQ(MessageOf<EOleSysError>(value),
            std::string("Class not registered (") + kTestClassId + ")");
}

TEST(ScopedComFactory, PutsTheBuiltInSharedFileServiceBack) {
  int destroyed = 0;
  {
    // The fake is no ISharedFileService, so it is asked for as IValue.
    ScopedComFactory fake(store::kSharedFileServiceClassId, MakesCounted(3, &destroyed));
    EXPECT_EQ(CreateComObject<IValue>(store::kSharedFileServiceClassId)->Value(), 3);
  }
  // Creating the store touches none of its files, so the machine's own choice is safe to make.
  auto service = CreateComObject<store::ISharedFileService>(store::kSharedFileServiceClassId);
  EXPECT_NE(dynamic_cast<store::DirectoryStore*>(service.get()), nullptr);
}

}  // namespace
