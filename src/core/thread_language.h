#pragma once
// The interface language a thread produces its texts in. It lives below the translation catalogues because the
// core thread carries a caller's language along with the work the caller posts to it; the catalogues read it.
namespace i18n {

namespace detail {
// The calling thread's own language, -1 when it follows the process-wide one.
extern thread_local int t_lang;
// The process-wide language.
int& current_storage();
}  // namespace detail

// Produces texts in one language for the life of the scope; restores the thread's previous setting, also on throw.
class lang_scope {
public:
    explicit lang_scope(int l) : saved_(detail::t_lang) { detail::t_lang = l; }
    ~lang_scope() { detail::t_lang = saved_; }
    lang_scope(const lang_scope&) = delete;
    lang_scope& operator=(const lang_scope&) = delete;

private:
    int saved_;
};

}  // namespace i18n
