#!/usr/bin/perl
# Prints what C++ headers declare, as the interface record keeps it (scripts/interface-record.sh):
# comments, blank lines and `#pragma once` gone, whitespace outside literals collapsed, a
# declaration that the formatter wrapped over several lines joined into one line (an enumerator per
# line stays on its own), and each line indented two spaces per brace it stands in. A change of
# layout or of a comment leaves the output as it was; a change of what a header declares changes
# the lines it touches.
#
#   perl scripts/interface-declarations.pl [--as NAME] HEADER ...
#
# prints each HEADER's declarations; one named with --as is headed by a blank line and "== NAME".
use strict;
use warnings;

# A string or character literal. A quote that follows a digit or a letter is a digit separator
# (1'000) or part of a name, not a literal.
my $literal = qr/"(?:\\.|[^"\\\n])*"|(?<![0-9A-Za-z_])'(?:\\.|[^'\\\n])*'/;

# The text without comments; whitespace outside literals one space, a line break kept.
sub withoutComments {
    my ($text) = @_;
    $text =~ s/\r//g;
    $text =~ s/\\\n//g;    # a continued line is one line
    my $out = '';
    pos($text) = 0;
    while (pos($text) < length $text) {
        if ($text =~ /\G($literal)/gc) {
            $out .= $1;
        } elsif ($text =~ m{\G//[^\n]*}gc) {
        } elsif ($text =~ m{\G/\*(.*?)\*/}gcs) {
            $out .= ($1 =~ /\n/) ? "\n" : ' ';
        } elsif ($text =~ /\G[ \t\f\x0B]+/gc) {
            $out .= ' ';
        } elsif ($text =~ /\G\n/gc) {
            $out .= "\n";
        } elsif ($text =~ /\G([^"'\/ \t\f\x0B\n]+|.)/gcs) {
            $out .= $1;
        }
    }
    return $out;
}

# Applies `edit` to the parts of `line` outside literals.
sub outsideLiterals {
    my ($line, $edit) = @_;
    my @parts = split /($literal)/, $line;
    for (my $i = 0; $i < @parts; $i += 2) {
        $parts[$i] = $edit->($parts[$i]);
    }
    return join '', @parts;
}

# One space at most, none just inside a parenthesis or a bracket, nor before a comma or a
# semicolon: `f( int a ,  int b )` is `f(int a, int b)`.
sub tidy {
    my ($line) = @_;
    $line = outsideLiterals($line, sub { my ($part) = @_; $part =~ s/ {2,}/ /g; $part =~ s/([(\[]) /$1/g; $part =~ s/ ([)\],;])/$1/g; return $part; });
    $line =~ s/^ +| +$//g;
    return $line;
}

# How many of `chars` the line holds outside literals.
sub count {
    my ($line, $chars) = @_;
    (my $bare = $line) =~ s/$literal//g;
    my $n = () = $bare =~ /[$chars]/g;
    return $n;
}

sub declarations {
    my ($text) = @_;
    my @lines = grep { $_ ne '' && $_ !~ /^#\s*pragma once$/ } map { tidy($_) }
        split /\n/, withoutComments($text);
    my @joined;
    my $open = 0;    # parentheses and brackets open at the end of the line before
    for my $line (@lines) {
        # A declaration goes on until it ends (`;`, a brace, an enumerator's `,`, a label's `:`);
        # inside parentheses or brackets a `,` does not end it. A preprocessor line stands alone,
        # and so does each statement of an inline body, a lambda's too.
        my $continues = @joined && $joined[-1] !~ /^#/ && $line !~ /^#/ && $line !~ /^}/ &&
            $joined[-1] !~ /[;{}]$/ &&
            ($open > 0 || $joined[-1] !~ /[,:]$/ || $line =~ /^(?::(?!:)|->|&&|\|\||\?|\.)/);
        if ($continues) {
            $joined[-1] = tidy("$joined[-1] $line");
        } else {
            push @joined, $line;
        }
        $open += count($line, '([') - count($line, ')\]') unless $line =~ /^#/;
        $open = 0 if $open < 0;
    }
    my $depth = 0;
    for my $line (@joined) {
        # A closing brace and an access label stand one step out, as the formatter sets them.
        my $outdent = ($line =~ /^}/ || $line =~ /^(?:public|protected|private):$/) ? 1 : 0;
        my $indent = $depth - $outdent;
        $indent = 0 if $indent < 0;
        print '  ' x $indent, $line, "\n";
        $depth += count($line, '{') - count($line, '}');
        $depth = 0 if $depth < 0;
    }
}

my $name;
while (@ARGV) {
    my $argument = shift @ARGV;
    if ($argument eq '--as') {
        $name = shift @ARGV;
        next;
    }
    open my $file, '<', $argument or die "interface-declarations.pl: $argument: $!\n";
    my $text = do { local $/; <$file> };
    close $file;
    print "\n== $name\n" if defined $name;
    declarations(defined $text ? $text : '');
    undef $name;
}
