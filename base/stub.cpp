// Placeholder.
namespace quma {
}
