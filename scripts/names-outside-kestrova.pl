#!/usr/bin/perl
# Reads `nm --defined-only` of the installed archives; prints every global name they define
# outside namespace kestrova (install-check fails on any).
use strict; use warnings;
while (<>) {
    next unless /^[0-9a-f]*\s+([TDRBVWu])\s+(\S+)$/;
    my $name = $2;
    next if $name =~ /^DW\.ref\./;                       # the unwinder's own reference entries
    unless ($name =~ /^_Z/) { print "$name\n"; next; }   # a C name
    my $rest = $name;
    $rest =~ s/^_Z//;
    # The compiler's entries for a name (vtable, guard variable, thunk, local static): the name.
    1 while $rest =~ s/^(T[VISTHW]|GV|TC.*?_|Th n?\d+_|Tv n?\d+_n?\d+_|Z)//x;
    $rest =~ s/^N[rVKRO]*//;
    next if $rest =~ /^S[tabsiod]/;                      # std::
    if ($rest =~ /^(\d+)/) {
        my $first = substr($rest, length($1), $1);
        # The library's own names, and templates of the libraries it uses made for it.
        next if $first =~ /^(kestrova|nlohmann|__gnu_cxx|__cxxabiv1|icu_\d+)$/;
        print "$name\n";
        next;
    }
    # A builtin or compound type's typeinfo (a function pointer's, say) is the compiler's.
    next if $name =~ /^_ZT[IS]/;
    print "$name\n";
}
