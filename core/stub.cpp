// Placeholder until the library is built.
namespace core {
}
